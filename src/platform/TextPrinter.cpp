#include "platform/TextPrinter.h"

#include <QFontMetrics>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>

#include "storage/Errors.h"

namespace korvani {
namespace {

TextPrinter::Chooser& chooser() {
    static TextPrinter::Chooser c;
    return c;
}

// The classic code of a device that would not take the output.
constexpr int DeviceWriteFault = 160;

}  // namespace

bool TextPrinter::choosePrinter(QPrinter& printer, QWidget* parent) {
    if (chooser()) {
        return chooser()(printer);
    }
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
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
    if (printer_.pageLayout().margins().isNull()) {
        printer_.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    }
    if (!painter_.begin(&printer_)) {
        fail();
    }
    painter_.setFont(font_);
    lineHeight_ = QFontMetrics(font_, &printer_).lineSpacing();
    y_ = 0;
    pages_ = 1;
}

void TextPrinter::writeLine(const QString& line) {
    if (!painter_.isActive()) {
        fail();
    }
    if (y_ > 0 && y_ + lineHeight_ > printer_.height()) {
        if (!printer_.newPage()) {
            fail();
        }
        ++pages_;
        y_ = 0;
    }
    painter_.drawText(QRect(0, y_, printer_.width(), lineHeight_),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                      line);
    y_ += lineHeight_;
}

void TextPrinter::end() {
    if (painter_.isActive() && (!painter_.end() || printer_.printerState() == QPrinter::Error)) {
        fail();
    }
}

void TextPrinter::printLines(QPrinter& printer, const QStringList& lines) {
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
