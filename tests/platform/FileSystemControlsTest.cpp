/*
 * Drives the file chooser's Qt controls and the name and filter helpers behind them, comparing
 * what they show with a small directory tree made afresh on disk. The tests of linked controls
 * wire a directory list to a label and a file list, the file list to an edit box and a type list
 * to the file list, then change one control and read the others. A directory change thus travels
 * from the directory list to the label and file list, and from the file list to the edit box.
 * Parameterized tables cover masks, the decoding of file names and the choice of mounted volumes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <filesystem>

#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/ElidedLabel.h"
#include "platform/FileListBox.h"
#include "platform/FileNames.h"
#include "platform/FilterComboBox.h"
#include "platform/QtUserDialogs.h"
#include "support/CaseNames.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Reads the string as UTF-8, so it suits the temporary paths and plain names. Names with other
// bytes are passed as QByteArray instead, since this conversion would lose them.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A directory with files of several kinds, subdirectories and hidden entries.
class Fixture {
public:
    // Tests count on this exact content: four visible files, two visible subdirectories, and one
    // hidden entry of each kind that must not be listed. Another visible entry here would change
    // the expected rows and file counts.
    Fixture() {
        for (const char* name : {"notes.txt", "README", "main.pas", "Prog.DPR", ".hidden"}) {
            writeFile(dir.file(name), "x");
        }
        for (const char* sub : {"beta", "Alpha", ".git"}) {
            fs::create_directory(dir.file(sub));
        }
        // Written after the loop above because beta has to exist first. Alpha stays empty, which
        // the tests that open or remove it rely on.
        writeFile(dir.file("beta/inner.txt"), "y");
    }
    TempDir dir;
};

struct MaskCase {
    const char* mask;
    QStringList files;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.mask;
}

class FileListMask : public ::testing::TestWithParam<MaskCase> {};

// The directory is set first, so the new mask must filter a list that is already filled. The
// comparison covers order as well as content: Prog.DPR stands between notes.txt and README, which
// a case-sensitive sort would not give.
TEST_P(FileListMask, ListsTheMatchingFilesOnlyInNameOrder) {
    Fixture f;
    FileListBox list;
    list.setDirectory(q(f.dir.path()));
    list.setMask(QString::fromLatin1(GetParam().mask));
    EXPECT_EQ(list.fileNames(), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, FileListMask,
    ::testing::Values(
        // "*.*" also lists names without a dot; hidden files and directories never show.
        MaskCase{"*.*", {"main.pas", "notes.txt", "Prog.DPR", "README"}},
        MaskCase{"*.pas", {"main.pas"}},
        MaskCase{"*.dpr", {"Prog.DPR"}},  // extensions compare without regard to case
        MaskCase{"*.pas;*.dpr", {"main.pas", "Prog.DPR"}}, MaskCase{"README.*", {"README"}},
        MaskCase{"*.doc", {}}),
    [](const auto& c) {
        // Test names may hold only letters, digits and underscores, so the star is spelled out
        // before caseName sees the mask: "*.pas" becomes "Any.pas".
        return test::caseName(QString::fromLatin1(c.param.mask).replace('*', "Any").toStdString());
    });

TEST(FileListBox, FileEditShowsTheSelectedNameOrElseTheMask) {
    Fixture f;
    QLineEdit edit;
    FileListBox list;
    list.setFileEdit(&edit);
    list.setDirectory(q(f.dir.path()));
    EXPECT_EQ(edit.text(), "*.*");

    // Rows count from zero in name order: main.pas is 0 and notes.txt is 1.
    list.selectRow(1);
    EXPECT_EQ(list.fileName(), "notes.txt");
    EXPECT_EQ(edit.text(), "notes.txt");

    // A new mask lists afresh with nothing selected.
    list.setMask(QStringLiteral("*.pas"));
    EXPECT_EQ(list.fileName(), "");
    EXPECT_EQ(edit.text(), "*.pas");
}

TEST(FileListBox, ShowsWholeRowsOnly) {
    QWidget window;
    FileListBox list(16, &window);
    list.setGeometry(12, 52, 189, 114);
    window.show();
    // Only the space inside the frame has to be a multiple of the 16-pixel row. With a frame of 2,
    // for example, 114 leaves 110 inside, which holds six rows, so the height becomes 96 + 4 =
    // 100.
    EXPECT_EQ((list.height() - 2 * list.frameWidth()) % 16, 0);
    EXPECT_LE(list.height(), 114);
    // Together with the check above, this lets the list shrink by less than one row, so no row
    // that would fit is given up.
    EXPECT_GT(list.height(), 114 - 16);
}

// The directory list, its label, the file list and the file name box, linked as in a chooser.
class LinkedControls : public ::testing::Test {
protected:
    // The links are made before any directory is set, so the first setDirectory of a test already
    // reaches the label, the file list and the edit box.
    LinkedControls() {
        dirs.setDirLabel(&label);
        dirs.setFileList(&files);
        files.setFileEdit(&edit);
        types.setFileList(&files);
        types.setFilter(QStringLiteral("All files (*.*)|*.*|Pascal files (*.pas)|*.pas"));
        dirs.resize(300, 16 * 20);
    }

    // Compares the text as shown and returns the first match from the top, so an ancestor with the
    // same name would be found before a subdirectory. Gives -1 when no row matches.
    int rowNamed(const QString& name) const {
        for (int row = 0; row < dirs.model()->rowCount(); ++row) {
            if (dirs.model()->index(row, 0).data().toString() == name) {
                return row;
            }
        }
        return -1;
    }

    // The list must be showing, as the click goes to a position in its viewport. A missing name
    // ends this helper only, not the test that called it, because the assertion just returns from
    // here.
    void doubleClick(const QString& name) {
        const int row = rowNamed(name);
        ASSERT_GE(row, 0) << name.toStdString();
        // Scrolling comes before the rectangle is taken: visualRect is in viewport coordinates,
        // and a row out of view has no point that could be clicked.
        dirs.scrollTo(dirs.model()->index(row, 0));
        const QRect r = dirs.visualRect(dirs.model()->index(row, 0));
        // A real double click is a click followed by the double-click event.
        QTest::mouseClick(dirs.viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(dirs.viewport(), Qt::LeftButton, {}, r.center());
    }

    // Members are destroyed in reverse order, so the directory on disk, declared first, is removed
    // only after the controls are gone.
    Fixture f;
    QLabel label;
    QLineEdit edit;
    DirectoryListBox dirs;
    FileListBox files;
    FilterComboBox types;
};

TEST_F(LinkedControls, ListsAncestorsOpenAndSubdirectoriesClosedOneLevelDeeper) {
    dirs.setDirectory(q(f.dir.path()));
    const QStringList parts = q(f.dir.path()).split('/', Qt::SkipEmptyParts);
    const int depth = static_cast<int>(parts.size());
    // For /tmp/abc the depth is 2 and the rows are "/", tmp, abc, Alpha and beta, so 5.
    ASSERT_EQ(dirs.model()->rowCount(), depth + 3);  // "/", the ancestors, Alpha and beta

    EXPECT_EQ(dirs.model()->index(0, 0).data().toString(), "/");
    // Each ancestor lies one level below the one before it, so from the root down to the current
    // directory the row number equals the level.
    for (int row = 0; row <= depth; ++row) {
        EXPECT_EQ(dirs.rowLevel(row), row);
        EXPECT_TRUE(dirs.rowIsOpen(row));
    }
    EXPECT_EQ(dirs.model()->index(depth, 0).data().toString(), parts.last());
    EXPECT_EQ(dirs.directoryRow(), depth);
    EXPECT_EQ(dirs.selectedRow(), depth);
    EXPECT_EQ(dirs.model()->index(depth + 1, 0).data().toString(), "Alpha");
    EXPECT_EQ(dirs.model()->index(depth + 2, 0).data().toString(), "beta");
    for (int row : {depth + 1, depth + 2}) {
        EXPECT_EQ(dirs.rowLevel(row), depth + 1);
        EXPECT_FALSE(dirs.rowIsOpen(row));
    }
    EXPECT_EQ(label.text(), q(f.dir.path()));
}

TEST_F(LinkedControls, DoubleClickChangesDirectoryAndTheLinkedControlsFollow) {
    dirs.setDirectory(q(f.dir.path()));
    dirs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dirs));
    // Puts a file name in the edit box first, so that its return to the mask after the move shows
    // the old selection was dropped.
    files.selectRow(0);
    ASSERT_EQ(edit.text(), "main.pas");

    doubleClick(QStringLiteral("beta"));
    EXPECT_EQ(dirs.directory(), q(f.dir.file("beta")));
    EXPECT_EQ(label.text(), q(f.dir.file("beta")));
    EXPECT_EQ(files.directory(), q(f.dir.file("beta")));
    EXPECT_EQ(files.fileNames(), QStringList{"inner.txt"});
    EXPECT_EQ(edit.text(), "*.*");

    // Back up through the ancestor row.
    doubleClick(q(f.dir.path()).section('/', -1));
    EXPECT_EQ(dirs.directory(), q(f.dir.path()));
    EXPECT_EQ(files.fileNames().size(), 4);
}

TEST_F(LinkedControls, EnterOpensTheSelectedRow) {
    dirs.setDirectory(q(f.dir.path()));
    dirs.selectRow(rowNamed(QStringLiteral("Alpha")));
    // The key goes straight to the widget, so unlike the mouse tests this one needs no exposed
    // window.
    QTest::keyClick(&dirs, Qt::Key_Return);
    EXPECT_EQ(dirs.directory(), q(f.dir.file("Alpha")));
    EXPECT_TRUE(files.fileNames().isEmpty());
}

TEST_F(LinkedControls, ADirectoryThatVanishedIsReportedAndTheListStays) {
    dirs.setDirectory(q(f.dir.path()));
    dirs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dirs));
    // Removed after the list was filled, so the row is still there to be double-clicked while its
    // directory is gone.
    fs::remove(f.dir.file("Alpha"));

    // Set up before the double click, since the message comes while that click is handled.
    QtUserDialogs::Script script;
    doubleClick(QStringLiteral("Alpha"));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Path not found"});
    EXPECT_EQ(dirs.directory(), q(f.dir.path()));
    EXPECT_EQ(label.text(), q(f.dir.path()));
}

TEST_F(LinkedControls, TheRootListsItsSubdirectoriesOneLevelIn) {
    dirs.setDirectory(QStringLiteral("/"));
    EXPECT_EQ(label.text(), "/");
    EXPECT_EQ(dirs.directoryRow(), 0);
    // Needs at least one visible subdirectory in the root of the machine running the test.
    ASSERT_GT(dirs.model()->rowCount(), 1);
    // Guards against a doubled slash: joining "/" and a name must give "/name", not "//name".
    EXPECT_EQ(dirs.rowPath(1), "/" + dirs.model()->index(1, 0).data().toString());
    EXPECT_EQ(dirs.rowLevel(1), 1);
}

TEST_F(LinkedControls, TheTypeListSetsTheFileListsMask) {
    dirs.setDirectory(q(f.dir.path()));
    ASSERT_EQ(types.count(), 2);
    types.setCurrentIndex(1);
    EXPECT_EQ(files.mask(), "*.pas");
    EXPECT_EQ(files.fileNames(), QStringList{"main.pas"});
    EXPECT_EQ(edit.text(), "*.pas");
}

struct NameCase {
    const char* bytes;
    const char16_t* shown;
};
// Prints hex because the bytes may not be valid UTF-8 and would garble the test output.
void PrintTo(const NameCase& k, std::ostream* os) {
    *os << QByteArray(k.bytes).toHex().toStdString();
}

class ShownName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShownName, IsUtf8WhenValidElseTheCodePage) {
    EXPECT_EQ(FileNames::shown(QByteArray(GetParam().bytes)),
              QStringView(GetParam().shown).toString());
}

// In the third case E9 would open a three-byte UTF-8 sequence, but nothing follows it, so the name
// is not valid UTF-8 and the code page gives the same letter as the two-byte form above it.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownName,
    ::testing::Values(NameCase{"plain.txt", u"plain.txt"},
                      NameCase{"caf\xC3\xA9", u"caf\u00E9"},    // UTF-8
                      NameCase{"caf\xE9", u"caf\u00E9"},        // the code page
                      NameCase{"\x80 \x9F", u"\u20AC \u0178"},  // not C1 controls
                      // One byte that is not UTF-8: every byte through the code page.
                      NameCase{"\xC3\xA9\xE9", u"\u00C3\u00A9\u00E9"},
                      // A byte order mark at the start is part of the name.
                      NameCase{"\xEF\xBB\xBFx", u"\uFEFFx"}),
    [](const auto& c) { return test::bytesName(c.param.bytes); });

// A path shows one name at a time; the bytes behind each row and the label are the real ones.
TEST_F(LinkedControls, NamesThatAreNotUtf8AreListedAndKeepTheirBytes) {
    const std::string odd = f.dir.file("caf\xE9");
    fs::create_directory(odd);
    // A UTF-8 name inside a directory whose name is not UTF-8. Decoding the whole path at once
    // would send both through the code page and garble the inner one, so each name has to be
    // judged by itself.
    fs::create_directory(f.dir.file("caf\xE9/J\xC3\xBCrgen"));
    writeFile(odd + "/r\xE9sum\xE9.txt", "cv");
    writeFile(odd + "/men\xC3\xBC.txt", "menu");
    dirs.setDirectory(q(f.dir.path()));
    ASSERT_GE(rowNamed(QString::fromUtf8("caf\xC3\xA9")), 0);
    EXPECT_EQ(dirs.rowNativePath(rowNamed(QString::fromUtf8("caf\xC3\xA9"))),
              QByteArray::fromStdString(odd));

    // The trailing ".." must be resolved on the bytes: the result is the parent, with its E9 byte
    // intact.
    dirs.setNativeDirectory(QByteArray::fromStdString(odd + "/J\xC3\xBCrgen/.."));
    EXPECT_EQ(dirs.nativeDirectory(), QByteArray::fromStdString(odd));
    EXPECT_EQ(label.text(), q(f.dir.path()) + QString::fromUtf8("/caf\xC3\xA9"));
    // The label holds decoded text that no longer tells which bytes it came from, so the list has
    // to map it back to the real path.
    EXPECT_EQ(dirs.nativePathOf(label.text()), QByteArray::fromStdString(odd));
    EXPECT_GE(rowNamed(QString::fromUtf8("J\xC3\xBCrgen")), 0);

    EXPECT_EQ(files.fileNames(), (QStringList{QString::fromUtf8("men\xC3\xBC.txt"),
                                              QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.txt")}));
    files.selectRow(1);
    EXPECT_EQ(edit.text(), QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.txt"));
    // The edit box shows the same letters whichever encoding the name has on disk. The bytes
    // returned must be those of the listed file, or opening it would fail.
    EXPECT_EQ(files.nativeNameOf(edit.text()), QByteArray("r\xE9sum\xE9.txt"));
    // A name typed as it shows finds the file too; one not listed is taken as typed.
    files.selectRow(-1);
    EXPECT_EQ(files.nativeNameOf(QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.txt")),
              QByteArray("r\xE9sum\xE9.txt"));
    EXPECT_EQ(files.nativeNameOf(QString::fromUtf8("men\xC3\xBC.txt")),
              QByteArray("men\xC3\xBC.txt"));
    // No listed file shows this name, so there are no bytes to look up and the typed text is
    // encoded as UTF-8.
    EXPECT_EQ(files.nativeNameOf(QString::fromUtf8("n\xC3\xA9w.txt")),
              QByteArray("n\xC3\xA9w.txt"));
}

// Names and masks alternate between the bars, so six pieces make three entries. The "(*.*)" within
// a name is plain text and stays part of it.
TEST(FilterComboBox, SplitsTheFilterTextIntoNamesAndMasks) {
    const auto entries = FilterComboBox::parseFilter(QStringLiteral(
        "All files (*.*)|*.*|Pascal files (*.pas)|*.pas|Project files (*.dpr)|*.dpr"));
    const QList<FilterComboBox::Entry> expected{{"All files (*.*)", "*.*"},
                                                {"Pascal files (*.pas)", "*.pas"},
                                                {"Project files (*.dpr)", "*.dpr"}};
    EXPECT_EQ(entries, expected);
    // A trailing name without its mask lists everything rather than nothing.
    EXPECT_EQ(FilterComboBox::parseFilter(QStringLiteral("Text|*.txt|Other")).last().mask, "*.*");
}

struct VolumeCase {
    const char* root;
    const char* type;
    bool user;
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.root << " (" << c.type << ")";
}

class UserVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(UserVolume, KeepsOnlyPlacesAUserBrowses) {
    EXPECT_EQ(DriveComboBox::isUserVolume(QString::fromLatin1(GetParam().root),
                                          QByteArray(GetParam().type)),
              GetParam().user);
}

// Neither path nor type decides alone: vfat is kept under /media but not at /boot/efi, and
// /run/media is kept although /run/lock is refused even with ext4.
INSTANTIATE_TEST_SUITE_P(Volumes, UserVolume,
                         ::testing::Values(VolumeCase{"/media/ann/STICK", "vfat", true},
                                           VolumeCase{"/run/media/ann/DISK", "ext4", true},
                                           VolumeCase{"/mnt/data", "ext4", true},
                                           VolumeCase{"/home", "btrfs", true},
                                           VolumeCase{"/proc", "proc", false},
                                           VolumeCase{"/sys/fs/cgroup", "cgroup2", false},
                                           VolumeCase{"/dev/shm", "tmpfs", false},
                                           VolumeCase{"/run/user/1000", "tmpfs", false},
                                           VolumeCase{"/run/lock", "ext4", false},
                                           VolumeCase{"/snap/core/1", "squashfs", false},
                                           VolumeCase{"/boot/efi", "vfat", false}),
                         [](const auto& c) { return test::caseName(c.param.root); });

TEST(DriveComboBox, OffersTheRootThenTheHomeDirectoryEachOnce) {
    const auto drives = DriveComboBox::availableDrives();
    ASSERT_GE(drives.size(), 1);
    EXPECT_EQ(drives[0].root, "/");
    EXPECT_EQ(drives[0].kind, DriveComboBox::Kind::Root);
    // A home directory of "/" would repeat the root entry, so a second drive is expected only when
    // the two differ.
    if (QDir::homePath() != "/") {
        ASSERT_GE(drives.size(), 2);
        EXPECT_EQ(drives[1].root, QDir::cleanPath(QDir::homePath()));
    }
    QStringList roots;
    for (const auto& d : drives) {
        EXPECT_FALSE(roots.contains(d.root)) << d.root.toStdString();
        roots << d.root;
    }
}

TEST_F(LinkedControls, ChoosingADriveMovesTheDirectoryListAndEveryMoveShowsItsDrive) {
    DriveComboBox drives;
    // Fixed drives keep the test independent of what is mounted on the machine. The second lies
    // below the first, so paths inside it match both.
    drives.setDrives({{QStringLiteral("/"), {}, DriveComboBox::Kind::Root},
                      {q(f.dir.path()), QStringLiteral("TEST"), DriveComboBox::Kind::Volume}});
    dirs.setDirectory(QStringLiteral("/"));
    // Linked after the directory was set, so the box has to take up the list's current place at
    // once rather than wait for the next move.
    drives.setDirList(&dirs);
    EXPECT_EQ(drives.drive(), "/");

    QTest::keyClick(&drives, Qt::Key_Down);  // picks the next drive, as a user would
    EXPECT_EQ(drives.drive(), q(f.dir.path()));
    EXPECT_EQ(dirs.directory(), q(f.dir.path()));
    EXPECT_EQ(label.text(), q(f.dir.path()));

    dirs.setDirectory(q(f.dir.file("beta")));
    // beta lies under both "/" and the test directory; the drive with the longer matching root
    // must win.
    EXPECT_EQ(drives.drive(), q(f.dir.path()));
    dirs.setDirectory(QStringLiteral("/"));
    EXPECT_EQ(drives.drive(), "/");
}

TEST(ElidedLabel, ShowsALongPathShortenedButKeepsItWhole) {
    ElidedLabel label;
    // The 48 characters of the path would have barely more than 3 pixels each, so it cannot fit at
    // ordinary font sizes.
    label.resize(156, 16);
    const QString longPath = QStringLiteral("/home/someone/a/rather/deep/folder/of/text/files");
    label.setText(longPath);
    EXPECT_EQ(label.text(), longPath);
    EXPECT_TRUE(label.isElided());
    EXPECT_NE(label.displayedText(), longPath);
    EXPECT_TRUE(label.displayedText().startsWith("/home"));
    EXPECT_TRUE(label.displayedText().endsWith("files"));

    // The same label is used again to show that the shortened state is worked out anew for each
    // text.
    label.setText(QStringLiteral("/tmp"));
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.displayedText(), "/tmp");
}

}  // namespace
}  // namespace korvani
