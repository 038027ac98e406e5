/*
 * Prints text through TextPrinter into PDF files in a temporary directory and counts the pages in
 * the bytes written, so no real printer is needed. The later tests build a throwaway home
 * directory, point HOME and the working folder at it, and look at the file name choosePrinter has
 * put on the printer when the user would be asked. The chooser is set through a static call, so
 * offeredFile clears it again before the last test drives the real dialog.
 */
#include "platform/TextPrinter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ModalDriver.h"
#include "storage/Errors.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

// Counts page objects in the raw bytes: "/Type /Page" followed by anything but "s", so the page
// tree's "/Type /Pages" is left out. Latin-1 maps each byte to one character, which keeps binary
// streams from upsetting the search. An unreadable file gives -1, which no page count equals.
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

    // Declared before the printer, so it is destroyed after it.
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
    // Without a second page, the comparison below would say nothing about page breaks.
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
    // The parent folders are never created, so the open must fail and the exception must reach the
    // caller of printLines.
    printer.setOutputFileName(file("missing/dir/out.pdf"));
    EXPECT_THROW(TextPrinter::printLines(printer, {QStringLiteral("hello")}), InOutError);
}

// Sets an environment variable, or removes it, for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before set() runs, because changing the environment may invalidate the
            // pointer getenv returned. A variable that was unset leaves old_ empty, and the
            // destructor then removes it again.
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A home of its own holding the collection, which is the working folder as when the program
// runs: the one the printer dialog would have offered by itself.
struct OwnHome {
    explicit OwnHome(const std::vector<std::string>& folders, const std::string& userDirs = {},
                     const std::string& working = "notes") {
        for (const std::string& f : folders) {
            std::filesystem::create_directories(dir.file("home/" + f));
        }
        if (!userDirs.empty()) {
            std::filesystem::create_directories(dir.file("home/.config"));
            test::writeFile(dir.file("home/.config/user-dirs.dirs"), userDirs + "\n");
        }
        std::filesystem::create_directories(dir.file("home/" + working));
        // Entered last, since the folder must exist first; that is why the member is optional.
        into.emplace(dir.file("home/" + working));
    }
    std::string path(const char* relative) const { return dir.file(relative); }

    // Comes first because home's initialiser calls it; members are destroyed in reverse, so the
    // directory goes last.
    test::TempDir dir;
    ScopedEnv home{"HOME", dir.file("home")};
    // Unset so that the configuration folder falls back to $HOME/.config, where the constructor
    // writes user-dirs.dirs.
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    std::optional<test::ScopedChdir> into;
};

constexpr const char* JobFile = "Korvani note 12 phone.pdf";

// The file the dialog is handed, and whether the printer was left as it came.
std::string offeredFile() {
    QPrinter printer(QPrinter::HighResolution);
    const QPrinter::OutputFormat format = printer.outputFormat();
    QString seen;
    TextPrinter::setChooser([&](QPrinter& p) {
        seen = p.outputFileName();
        // QPrinter switches to PDF by itself when given a name ending in .pdf, so the format is
        // compared after the name is in place.
        EXPECT_EQ(p.outputFormat(), format) << "the dialog would preselect printing to a file";
        return false;
    });
    TextPrinter::choosePrinter(printer, nullptr, QString::fromLatin1(JobFile));
    // The lambda refers to this function's locals and must not stay installed after the return.
    TextPrinter::setChooser(nullptr);
    return seen.toStdString();
}

TEST(PrintToFile, GoesToTheDocumentsFolderElseHomeNeverTheCollection) {
    {
        const OwnHome home({"Documents"});
        EXPECT_EQ(offeredFile(), home.path("home/Documents/Korvani note 12 phone.pdf"));
    }
    {
        const OwnHome home({});  // no documents folder: one is not made for this
        EXPECT_EQ(offeredFile(), home.path("home/Korvani note 12 phone.pdf"));
        EXPECT_FALSE(test::exists(home.path("home/Documents")));
    }
    {
        // Both folders exist, so only the user-dirs entry can decide for Papers.
        const OwnHome home({"Papers", "Documents"}, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"");
        EXPECT_EQ(offeredFile(), home.path("home/Papers/Korvani note 12 phone.pdf"));
    }
    {
        // The collection kept in the documents folder, then in the home folder itself.
        const OwnHome home({"Documents"}, {}, "Documents");
        EXPECT_EQ(offeredFile(), home.path("home/Korvani note 12 phone.pdf"));
    }
    {
        // The working folder "." is the home itself and there is no Documents, which leaves the
        // temporary folder.
        const OwnHome home({}, {}, ".");
        EXPECT_EQ(offeredFile(), QDir::tempPath().toStdString() + "/Korvani note 12 phone.pdf");
    }
}

TEST(PrintToFile, ThePrintDialogShowsTheFile) {
    const OwnHome home({"Documents"});
    QPrinter printer(QPrinter::HighResolution);
    QString shown = QStringLiteral("(no file name box)");
    {
        // Set up before choosePrinter, which does not return until the modal dialog is closed;
        // reject() closes it and gives the false expected below.
        test::ModalDriver<QPrintDialog> driver([&](QPrintDialog* dialog) {
            if (auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
                shown = box->text();
            }
            dialog->reject();
        });
        EXPECT_FALSE(TextPrinter::choosePrinter(printer, nullptr, QString::fromLatin1(JobFile)));
    }
    EXPECT_EQ(shown.toStdString(), home.path("home/Documents/Korvani note 12 phone.pdf"));
}

}  // namespace
}  // namespace korvani
