#pragma once

#include <QFont>
#include <QPainter>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

namespace korvani {

// A text output device on a printer: lines go down the page, a line wider than the page goes
// on over as many printed lines as it needs, and a full page starts the next. Failures of the
// device are input/output errors (InOutError).
class TextPrinter {
public:
    // The paper's margin on every side.
    static constexpr double MarginMillimetres = 15.0;
    // Tab stops lie this many average character widths of the printing font apart.
    static constexpr int TabStopCharacters = 8;

    // The printer dialog; false when the user cancels it. Printing to a file offers a file of
    // the given name in outputFolder(), the chosen printer staying the default.
    static bool choosePrinter(QPrinter& printer, QWidget* parent,
                              const QString& outputFileName = {});
    // Where a printout to a file goes unless the user says otherwise: the documents folder, else
    // the home folder, but never the working folder: that is the collection, which a sync
    // service carries to every machine.
    static QString outputFolder();
    // While set, replaces the printer dialog (tests print to a PDF file through it); it is given
    // the printer as the dialog would be.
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

    // Begins, writes every line and ends the document, also when a write fails. A job name,
    // when given, is what a print queue or a PDF viewer shows for the document.
    static void printLines(QPrinter& printer, const QStringList& lines,
                           const QString& jobName = {});

private:
    void fail();
    void startLine();

    QPrinter& printer_;
    QPainter painter_;
    QFont font_;
    qreal lineHeight_ = 0;
    qreal tabStop_ = 0;
    qreal y_ = 0;
    int pages_ = 0;
};

}  // namespace korvani
