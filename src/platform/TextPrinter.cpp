#include "platform/TextPrinter.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextLayout>
#include <QTextOption>

#include "storage/Errors.h"

namespace korvani {
namespace {

TextPrinter::Chooser& chooser() {
    static TextPrinter::Chooser c;
    return c;
}

// The classic code of a device that would not take the output.
constexpr int DeviceWriteFault = 160;

QTextOption wrappingWithTabs(qreal tabStop) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(tabStop);
    return option;
}

// Qt scales a layout's tab distance by the device's resolution against the screen's, so a
// distance meant in printer pixels comes out many times too wide. The scale is measured, not
// guessed: where does one tab end when the distance asked for is 100?
qreal tabScale(const QFont& font, QPrinter& printer) {
    constexpr qreal Asked = 100;
    QTextLayout probe(QStringLiteral("\t"), font, &printer);
    probe.setTextOption(wrappingWithTabs(Asked));
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLineWidth(1e6);
    probe.endLayout();
    const qreal reached = line.cursorToX(1);
    return reached > 0 ? reached / Asked : 1;
}

}  // namespace

bool TextPrinter::choosePrinter(QPrinter& printer, QWidget* parent, const QString& outputFileName) {
    if (!outputFileName.isEmpty()) {
        // Without a name of its own the dialog offers one in the working folder. Naming a .pdf
        // switches the printer to PDF, which the dialog would preselect over the user's
        // printer; the format it had goes back, the name stays.
        const QPrinter::OutputFormat format = printer.outputFormat();
        printer.setOutputFileName(QDir(outputFolder()).filePath(outputFileName));
        printer.setOutputFormat(format);
    }
    if (chooser()) {
        return chooser()(printer);
    }
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString TextPrinter::outputFolder() {
    const QString working = QDir::current().canonicalPath();
    for (const QString& folder :
         {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()}) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && info.canonicalFilePath() != working) {
            return folder;
        }
    }
    return QDir::tempPath();
}

void TextPrinter::setChooser(Chooser c) {
    chooser() = std::move(c);
}

TextPrinter::TextPrinter(QPrinter& printer) : printer_(printer) {
    font_.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font_.setPointSize(10);
}

TextPrinter::~TextPrinter() {
    if (painter_.isActive()) {
        painter_.end();
    }
}

void TextPrinter::fail() {
    throw InOutError(DeviceWriteFault);
}

void TextPrinter::begin() {
    // Our margins, not whatever the printer came with; a printer that cannot print that near
    // the edge keeps its own, wider ones.
    printer_.setFullPage(false);
    printer_.setPageMargins(
        QMarginsF(MarginMillimetres, MarginMillimetres, MarginMillimetres, MarginMillimetres),
        QPageLayout::Millimeter);
    if (!painter_.begin(&printer_)) {
        fail();
    }
    painter_.setFont(font_);
    // Measured on the printer: its resolution is not the screen's.
    const QFontMetricsF metrics(font_, &printer_);
    lineHeight_ = metrics.lineSpacing();
    tabStop_ = TabStopCharacters * metrics.averageCharWidth() / tabScale(font_, printer_);
    y_ = 0;
    pages_ = 1;
}

void TextPrinter::startLine() {
    if (y_ > 0 && y_ + lineHeight_ > printer_.height()) {
        if (!printer_.newPage()) {
            fail();
        }
        ++pages_;
        y_ = 0;
    }
}

void TextPrinter::writeLine(const QString& line) {
    if (!painter_.isActive()) {
        fail();
    }
    QTextLayout layout(line, font_, &printer_);
    layout.setTextOption(wrappingWithTabs(tabStop_));
    layout.beginLayout();
    for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
        part.setLineWidth(printer_.width());
    }
    layout.endLayout();

    if (layout.lineCount() == 0) {  // an empty line still takes its room
        startLine();
        y_ += lineHeight_;
        return;
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine part = layout.lineAt(i);
        startLine();
        part.draw(&painter_, QPointF(0, y_ - part.y()));
        y_ += lineHeight_;
    }
}

void TextPrinter::end() {
    if (painter_.isActive() && (!painter_.end() || printer_.printerState() == QPrinter::Error)) {
        fail();
    }
}

void TextPrinter::printLines(QPrinter& printer, const QStringList& lines, const QString& jobName) {
    if (!jobName.isEmpty()) {
        printer.setDocName(jobName);
    }
    TextPrinter device(printer);
    device.begin();
    try {
        for (const QString& line : lines) {
            device.writeLine(line);
        }
    } catch (...) {
        try {
            device.end();
        } catch (...) {
            // The write's failure is the one to report.
        }
        throw;
    }
    device.end();
}

}  // namespace korvani
