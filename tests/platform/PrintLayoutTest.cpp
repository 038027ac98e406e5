/*
 * Prints lines of text to a PDF and checks tab stops, margins, wrapping, page breaks and the job
 * title by what the file holds. The fixture's print() gives a PDF printer to TextPrinter, and
 * readBack() turns the result into a Printout of pages and word boxes that the tests measure. The
 * title test asks pdfinfo about the same file instead. Each test runs at high and at screen
 * resolution with the same expected distances, since points do not depend on the printer's
 * resolution.
 */
#include <gtest/gtest.h>

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/TextPrinter.h"
#include "support/TempDir.h"

// What a printout looks like on paper, read back from a PDF with poppler's pdftotext: where
// every word lies, in points from the top left corner of its page.
namespace korvani {
namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so 1 mm is about 2.83 points and a 15 mm margin
// about 42.5.
constexpr double PointsPerMillimetre = 72.0 / 25.4;
constexpr double Margin = TextPrinter::MarginMillimetres * PointsPerMillimetre;
constexpr double Slack = 0.75;  // rounding to device pixels and glyph boxes

struct Word {
    // Counts from zero and indexes Printout::pages.
    int page;
    double left, top, right, bottom;
    QString text;
};

struct Printout {
    std::vector<QSizeF> pages;
    std::vector<Word> words;  // in reading order, page by page

    // Keeps the reading order; a page without words gives an empty vector.
    std::vector<Word> wordsOn(int page) const {
        std::vector<Word> out;
        for (const Word& w : words) {
            if (w.page == page) {
                out.push_back(w);
            }
        }
        return out;
    }
};

// Runs a poppler tool and returns its standard output; a missing tool or a hang fails the test.
QString run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << tool.toStdString() << " cannot be started (poppler-utils; make deps)";
        return {};
    }
    if (!process.waitForFinished(20000)) {
        // The tool is stopped and given a second to end, so that the QProcess is not destroyed
        // while its program still runs.
        process.kill();
        process.waitForFinished(1000);
        ADD_FAILURE() << tool.toStdString() << " did not finish";
        return {};
    }
    // A bad exit code is reported but does not stop the test here; whatever was written is still
    // returned.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

Printout readBack(const QString& pdf) {
    // The final "-" sends the result to standard output instead of a file beside the PDF.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, "-"});
    // One pattern for both tags, so matches come in document order: groups 1 and 2 belong to a
    // page, groups 3 to 7 to a word.
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|"
                       "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    Printout out;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Group 1 is filled only by a page tag. Words follow the tag of their page, so the page
        // added last is the current one: after the second page tag, words get page 2 - 1 = 1.
        if (!m.captured(1).isEmpty()) {
            out.pages.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
            continue;
        }
        // The text is still escaped for HTML; going through a document fragment turns "&amp;" back
        // into "&".
        out.words.push_back({static_cast<int>(out.pages.size()) - 1, m.captured(3).toDouble(),
                             m.captured(4).toDouble(), m.captured(5).toDouble(),
                             m.captured(6).toDouble(),
                             QTextDocumentFragment::fromHtml(m.captured(7)).toPlainText()});
    }
    return out;
}

// Lists each word with its page and box for failure messages, for example "p0 42.5,43-60,55
// [abc]".
std::string describe(const Printout& p) {
    std::string out;
    for (const Word& w : p.words) {
        out += QStringLiteral("p%1 %2,%3-%4,%5 [%6]\n")
                   .arg(w.page)
                   .arg(w.left)
                   .arg(w.top)
                   .arg(w.right)
                   .arg(w.bottom)
                   .arg(w.text)
                   .toStdString();
    }
    return out;
}

void expectInsideMargins(const Printout& p) {
    for (const Word& w : p.words) {
        // at() throws for a word that came before any page tag, whose page would be -1.
        const QSizeF paper = p.pages.at(w.page);
        EXPECT_GE(w.left, Margin - Slack) << w.text.toStdString();
        EXPECT_GE(w.top, Margin - Slack) << w.text.toStdString();
        EXPECT_LE(w.right, paper.width() - Margin + Slack) << w.text.toStdString();
        EXPECT_LE(w.bottom, paper.height() - Margin + Slack) << w.text.toStdString();
    }
}

class PrintLayout : public ::testing::TestWithParam<QPrinter::PrinterMode> {
protected:
    // Every call writes the same out.pdf, so a second print within a test would replace the first.
    // The file has to be complete when printLines returns, because it is read at once.
    Printout print(const QStringList& lines, const QString& jobName = {}) {
        QPrinter printer(GetParam());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf());
        TextPrinter::printLines(printer, lines, jobName);
        return readBack(pdf());
    }
    QString pdf() const { return QString::fromStdString(dir.file("out.pdf")); }

    test::TempDir dir;
};

TEST_P(PrintLayout, TabStopsAreEightCharacterWidthsApartAndLineUp) {
    // Each row with the tab stop its second and third words should stand at.
    const struct {
        const char* text;
        int second, third;
    } rows[] = {
        {"a\tb\tc", 1, 2},  {"abc\tbb\tcc", 1, 2},        {"\tb\tc", 1, 2},
        {"\t\tx\ty", 2, 3}, {"wwwwwwwwwwww\tz\tq", 2, 3},  // wider than one stop: the next one
    };
    QStringList lines;
    for (const auto& r : rows) {
        lines << QString::fromLatin1(r.text);
    }
    const Printout p = print(lines);
    // With a single page, the top alone tells the rows apart.
    ASSERT_EQ(p.pages.size(), 1u);

    // The printed rows, by their top; pdftotext reads tab columns as blocks of their own.
    std::vector<Word> byPlace = p.words;
    // Tops within a point of each other count as one row, which is then ordered from left to
    // right. This is a consistent order only while rows lie well over a point apart.
    std::sort(byPlace.begin(), byPlace.end(), [](const Word& a, const Word& b) {
        return std::abs(a.top - b.top) > 1 ? a.top < b.top : a.left < b.left;
    });
    std::vector<std::vector<Word>> printed;
    for (const Word& w : byPlace) {
        if (printed.empty() || std::abs(printed.back().front().top - w.top) > 1) {
            printed.emplace_back();
        }
        printed.back().push_back(w);
    }
    // Also guards the indexing below, which pairs printed[i] with rows[i].
    ASSERT_EQ(printed.size(), std::size(rows)) << describe(p);

    // The first row is "a", tab, "b": "a" stands at the margin and "b" at the first stop, so the
    // distance between them is one stop. All other rows are measured with it.
    const double origin = printed[0][0].left;
    EXPECT_NEAR(origin, Margin, Slack);
    const double stop = printed[0][1].left - origin;
    // Eight average widths of a 10 point face: about 12 mm, whatever the printer's resolution.
    EXPECT_GT(stop, 8 * PointsPerMillimetre);
    EXPECT_LT(stop, 20 * PointsPerMillimetre);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& words = printed[i];
        // A row that begins with a tab has no word at the margin, so it prints two words instead
        // of three. Either way the last two are the ones standing at the stops.
        ASSERT_EQ(words.size(), rows[i].text[0] == '\t' ? 2u : 3u) << rows[i].text;
        const Word& third = words.back();
        const Word& second = words[words.size() - 2];
        EXPECT_NEAR(second.left, origin + rows[i].second * stop, Slack) << rows[i].text;
        EXPECT_NEAR(third.left, origin + rows[i].third * stop, Slack) << rows[i].text;
    }
    expectInsideMargins(p);
}

TEST_P(PrintLayout, TextStartsFifteenMillimetresFromTheEdges) {
    const Printout p = print({QStringLiteral("Top left"), QStringLiteral("second line")});
    ASSERT_FALSE(p.words.empty());
    EXPECT_NEAR(p.words.front().left, Margin, Slack);
    EXPECT_NEAR(p.words.front().top, Margin, 2.0);  // the face's ascent, not a line gap
    expectInsideMargins(p);
}

TEST_P(PrintLayout, ALongLineGoesOnOverLinesAndLosesNoCharacter) {
    QString unbroken;
    // Stops at 297 digits; with "END" that makes 300 characters without a space, which can only be
    // broken inside the word.
    for (int i = 0; unbroken.size() < 297; ++i) {
        unbroken += QString::number(i % 10);
    }
    unbroken += QStringLiteral("END");
    QString words;
    // Each piece such as "w007 " has five characters, so the loop makes 58 of them, 290
    // characters, with a space at every possible break.
    for (int i = 0; words.size() < 290; ++i) {
        words += QStringLiteral("w%1 ").arg(i, 3, 10, QLatin1Char('0'));
    }
    words += QStringLiteral("last");
    ASSERT_EQ(unbroken.size(), 300);

    const Printout p = print({unbroken, QStringLiteral("--"), words});
    ASSERT_EQ(p.pages.size(), 1u);
    expectInsideMargins(p);

    // Read back in order, the printed pieces are the lines again.
    QString read;
    int rowsOfUnbroken = 0;
    for (const Word& w : p.words) {
        read += w.text;
        // Each printed piece of the first line is read back as one word. They are counted while
        // the text so far is no longer than 300 characters; the "--" after them makes it 302 and
        // ends the count.
        rowsOfUnbroken += read.size() <= unbroken.size() ? 1 : 0;
    }
    QString expected = unbroken + QStringLiteral("--") + words;
    // The words come back without the spaces between them, so the expected text drops them too.
    expected.remove(QLatin1Char(' '));
    EXPECT_EQ(read.toStdString(), expected.toStdString());
    EXPECT_GE(rowsOfUnbroken, 2);
    EXPECT_EQ(p.words.back().text, QStringLiteral("last"));
}

TEST_P(PrintLayout, APageEndsWhenTheNextLineWouldPassTheBottomMargin) {
    QStringList lines;
    for (int i = 1; i <= 150; ++i) {
        // Each line is a single word, L001 to L150, so the list of words read back can be compared
        // with the list of lines.
        lines << QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'));
    }
    const Printout p = print(lines);
    ASSERT_GE(p.pages.size(), 2u);
    expectInsideMargins(p);

    QStringList read;
    for (const Word& w : p.words) {
        read << w.text;
    }
    EXPECT_EQ(read, lines);  // every line, once, in order

    const std::vector<Word> first = p.wordsOn(0);
    ASSERT_GE(first.size(), 2u);
    const double pitch = first[1].top - first[0].top;
    // The last page is left out, as it may end anywhere.
    for (int page = 0; page + 1 < static_cast<int>(p.pages.size()); ++page) {
        const std::vector<Word> on = p.wordsOn(page);
        ASSERT_FALSE(on.empty());
        // The space between the foot of the page's last line and the bottom margin. On a page 842
        // high with a margin of 42.5, a last line at 780 and a pitch of 12 leave 842 - 42.5 - 792
        // = 7.5: the line fits, and another would not.
        const double roomLeft = p.pages[page].height() - Margin - (on.back().top + pitch);
        EXPECT_GE(roomLeft, -Slack) << "page " << page + 1;
        EXPECT_LT(roomLeft, pitch) << "page " << page + 1 << " ends early";
        EXPECT_NEAR(p.wordsOn(page + 1).front().top, Margin, 2.0) << "page " << page + 2;
    }
}

TEST_P(PrintLayout, TheJobIsNamedAfterTheNote) {
    print({QStringLiteral("John 555-0142")}, QStringLiteral("Korvani note 12: phone"));
    const QString info = run(QStringLiteral("pdfinfo"), {pdf()});
    // MultilineOption lets ^ and $ match at each line of pdfinfo's output; " +" takes the padding
    // after the label.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("^Title: +Korvani note 12: phone$"),
                                                 QRegularExpression::MultilineOption)))
        << info.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PrintLayout,
                         ::testing::Values(QPrinter::HighResolution, QPrinter::ScreenResolution),
                         [](const auto& p) {
                             return p.param == QPrinter::HighResolution ? std::string("High")
                                                                        : std::string("Screen");
                         });

}  // namespace
}  // namespace korvani
