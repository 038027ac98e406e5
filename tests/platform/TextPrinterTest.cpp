/*
 * Prints text through TextPrinter into PDF files in a temporary directory and checks the page
 * count, the output's size and the error for an output that cannot be opened. The fixture points
 * one QPrinter at out.pdf before a test starts, and a test may redirect it before printing. Pages
 * are counted in the PDF itself, so the device's own count is compared with what reached the disk.
 */
#include "platform/TextPrinter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>

#include "storage/Errors.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

// Counts the page objects by their /Type /Page entries; the [^s] keeps the /Type /Pages tree nodes
// out. A file that cannot be opened gives -1, which no real count equals.
int pdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray pdf = f.readAll();
    return static_cast<int>(
        QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

class TextPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file("out.pdf"));
    }
    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }

    // Declared before the printer and so destroyed after it.
    test::TempDir dir;
    QPrinter printer{QPrinter::HighResolution};
};

TEST_F(TextPrinterTest, LinesFillPagesAndAFullPageStartsTheNext) {
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines << QStringLiteral("line %1\twith a tab").arg(i);
    }
    TextPrinter device(printer);
    device.begin();
    for (const QString& l : lines) {
        device.writeLine(l);
    }
    device.end();
    EXPECT_GT(device.pages(), 1);
    EXPECT_EQ(pdfPages(file("out.pdf")), device.pages());

    // The same lines once more: the page count is a property of the text, not of luck.
    printer.setOutputFileName(file("again.pdf"));
    TextPrinter::printLines(printer, lines);
    EXPECT_EQ(pdfPages(file("again.pdf")), device.pages());
}

TEST_F(TextPrinterTest, AShortTextIsOnePage) {
    TextPrinter::printLines(printer, {QStringLiteral("hello")});
    EXPECT_EQ(pdfPages(file("out.pdf")), 1);
    EXPECT_GT(QFile(file("out.pdf")).size(), 0);
}

TEST_F(TextPrinterTest, AnOutputThatCannotBeOpenedIsAnInputOutputError) {
    printer.setOutputFileName(file("missing/dir/out.pdf"));
    EXPECT_THROW(TextPrinter::printLines(printer, {QStringLiteral("hello")}), InOutError);
}

}  // namespace
}  // namespace korvani
