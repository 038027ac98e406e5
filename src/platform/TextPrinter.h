#pragma once

#include <QFont>
#include <QPainter>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

namespace korvani {

// A text output device on a printer: lines go down the page, and a full page starts the next.
// Failures of the device are input/output errors (InOutError).
class TextPrinter {
public:
    // The printer dialog; false when the user cancels it.
    static bool choosePrinter(QPrinter& printer, QWidget* parent);
    // While set, replaces the printer dialog (tests print to a PDF file through it).
    using Chooser = std::function<bool(QPrinter&)>;
    static void setChooser(Chooser chooser);

    explicit TextPrinter(QPrinter& printer);
    ~TextPrinter();
    TextPrinter(const TextPrinter&) = delete;
    TextPrinter& operator=(const TextPrinter&) = delete;

    void begin();  // starts the document
    void writeLine(const QString& line);
    void end();  // ends the document; safe when not begun
    int pages() const { return pages_; }

    // Begins, writes every line and ends the document, also when a write fails.
    static void printLines(QPrinter& printer, const QStringList& lines);

private:
    void fail();

    QPrinter& printer_;
    QPainter painter_;
    QFont font_;
    int lineHeight_ = 0;
    int y_ = 0;
    int pages_ = 0;
};

}  // namespace korvani
