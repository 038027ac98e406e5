#include "windows/Fileop.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "catalogue/OpenNote.h"
#include "platform/Accessibility.h"
#include "platform/CaptionButton.h"
#include "platform/Controls.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/ElidedLabel.h"
#include "platform/FileListBox.h"
#include "platform/FileNames.h"
#include "platform/FilterComboBox.h"
#include "platform/KeyEvents.h"
#include "platform/Placer.h"
#include "storage/Errors.h"
#include "windows/PressedCaptions.h"
#include "windows/WindowSetUp.h"

namespace korvani {
namespace {

// A drop-down list drawn as a flat teal field with white text.
void makeFlatTeal(QWidget* combo) {
    QPalette pal = combo->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Button, Colours::Teal);
        pal.setColor(group, QPalette::ButtonText, Colours::White);
        pal.setColor(group, QPalette::Base, Colours::Teal);
        pal.setColor(group, QPalette::Text, Colours::White);
    }
    combo->setPalette(pal);
}

// The places browsing may start from, by their bytes on disk: a folder whose name is not
// UTF-8 is still one to start in.
QByteArray homeDirectoryBytes() {
    return FileNames::typed(QDir::homePath());
}
QByteArray rootBytes() {
    return QByteArrayLiteral("/");
}

}  // namespace

const char* const TReadIn::FileTypes =
    "All files (*.*)|*.*|Pascal files (*.pas)|*.pas|Project files (*.dpr)|*.dpr";

TReadIn::TReadIn(RunState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setUpWindow(this, "ReadIn", "Read in Text File");
    buildControls();
    placeControls();
    linkControls();
    wireEvents();
}

void TReadIn::buildControls() {
    FileEdit = named(new QLineEdit(this), "FileEdit");
    FileListBox1 = named(new FileListBox(16, this), "FileListBox1");
    FileListBox1->setAccessibleName(QStringLiteral("Files"));  // it has no label of its own
    DirectoryListBox1 = named(new DirectoryListBox(16, this), "DirectoryListBox1");
    PathLabel = named(new ElidedLabel(this), "PathLabel");
    FilterComboBox1 = named(new FilterComboBox(this), "FilterComboBox1");
    FilterComboBox1->setFrame(false);
    DriveComboBox1 = named(new DriveComboBox(this), "DriveComboBox1");
    DriveComboBox1->setFrame(false);

    Label2 = makeLabel("File &Name:", "Label2", this, FileEdit);
    Label3 = makeLabel("&Directory:", "Label3", this, DirectoryListBox1);
    Label1 = makeLabel("List Files of &Type:", "Label1", this, FilterComboBox1);
    Label4 = makeLabel("Dri&ves:", "Label4", this, DriveComboBox1);

    Shape1 = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(Shape1);
    ReadIn = makeCaptionButton("read-in", "ReadIn", QStringLiteral("read-in"), this);
    Quit = makeCaptionButton("read-in", "Quit", QStringLiteral("quit"), this);

    setTabChain(
        {FileEdit, FileListBox1, DirectoryListBox1, FilterComboBox1, DriveComboBox1, ReadIn, Quit});
    FileEdit->setFocus();
}

void TReadIn::placeControls() {
    const FontSpec labelFont{Face::Arial, 13, true};
    const FontSpec listFont{Face::Arial, 11, true};
    const FontSpec buttonFont{Face::Arial, 11};
    // On a screen too small for it, the two lists are made shorter (they scroll); the rest
    // keeps to the bottom.
    const Edges shorter{Keep::Start, Keep::Stretch};
    const Edges below{Keep::Start, Keep::End};
    const Placer p(this, QSize(418, 337) + Placer::FrameAllowance, {Face::Arial, 13}, Sizing::Fixed,
                   QSize(418, 273) + Placer::FrameAllowance);
    p.putAutoSized(Label2, {12, 4, 69, 16}, labelFont);
    p.put(FileEdit, {12, 24, 189, 21}, {Face::Garamond, 13}, Fill::TealField);
    p.put(FileListBox1, {12, 52, 189, 114}, listFont, Fill::TealField, shorter);
    p.putAutoSized(Label3, {214, 4, 61, 16}, labelFont);
    p.put(PathLabel, {213, 26, 156, 16});
    p.put(DirectoryListBox1, {212, 52, 195, 114}, listFont, Fill::TealField, shorter);
    p.putAutoSized(Label1, {12, 208, 111, 16}, labelFont, below);
    p.put(FilterComboBox1, {12, 226, 189, 24}, {Face::System, 13, true}, Fill::TealField, below);
    p.putAutoSized(Label4, {212, 209, 43, 16}, labelFont, below);
    p.put(DriveComboBox1, {212, 226, 197, 20}, {Face::Garamond, 13, true}, Fill::TealField, below);
    p.put(Shape1, {0, 288, 425, 49}, below);
    p.put(ReadIn, {87, 302, 81, 25}, buttonFont, Fill::Window, below);
    p.put(Quit, {261, 302, 81, 25}, buttonFont, Fill::Window, below);
    makeFlatTeal(FilterComboBox1);
    makeFlatTeal(DriveComboBox1);
    Shape1->lower();
    p.fitToScreen();
}

// The four file controls work as one: drive -> directories -> files -> file name box, and the
// type list sets the files' mask. Browsing starts in the current directory.
void TReadIn::linkControls() {
    DirectoryListBox1->setDirLabel(PathLabel);
    DirectoryListBox1->setFileList(FileListBox1);
    FileListBox1->setFileEdit(FileEdit);
    FilterComboBox1->setFilter(QString::fromLatin1(FileTypes));
    FilterComboBox1->setFileList(FileListBox1);
    DriveComboBox1->setDrives(DriveComboBox::availableDrives());
    try {
        DirectoryListBox1->setNativeDirectory(QByteArray::fromStdString(
            OpenNote::readInStartFolder(state_, homeDirectoryBytes().toStdString())));
    } catch (const PlatformError&) {
        // Gone since it was chosen; the root at least can be listed.
        DirectoryListBox1->setNativeDirectory(rootBytes());
    }
    DriveComboBox1->setDirList(DirectoryListBox1);
}

void TReadIn::wireEvents() {
    connect(ReadIn, &QPushButton::clicked, this, &TReadIn::readInClick);
    connect(Quit, &QPushButton::clicked, this, &TReadIn::quitClick);
    connect(FileListBox1, &FileListBox::fileDoubleClicked, this, &TReadIn::readInClick);
    filterEveryControl(this, this);
}

bool TReadIn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key) && heldModifiers(key) == Qt::AltModifier) {
            readInClick();
            return true;
        }
        if (key->key() == Qt::Key_Q && heldModifiers(key) == Qt::AltModifier) {
            quitClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The path is the directory label's text, a separator and the file name box's text, as the
// user sees them, taken as the bytes of the names they show (a name typed from "/" or "~/"
// stands alone); whether it can be opened is for the reader to find out.
std::optional<std::string> TReadIn::choose() {
    chosen_.reset();
    exec();
    return chosen_;
}

void TReadIn::readInClick() {
    chosen_ = OpenNote::readInPath(DirectoryListBox1->nativePathOf(PathLabel->text()).toStdString(),
                                   FileListBox1->nativeNameOf(FileEdit->text()).toStdString(),
                                   homeDirectoryBytes().toStdString());
    accept();
}

void TReadIn::quitClick() {
    close();
}

}  // namespace korvani
