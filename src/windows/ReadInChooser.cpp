#include "windows/ReadInChooser.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "note/OpenNote.h"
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

const char* const ReadInChooser::FileTypes =
    "All files (*.*)|*.*|Pascal files (*.pas)|*.pas|Project files (*.dpr)|*.dpr";

ReadInChooser::ReadInChooser(RunState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setUpWindow(this, "ReadIn", "Read in Text File");
    buildControls();
    placeControls();
    linkControls();
    wireEvents();
}

void ReadInChooser::buildControls() {
    fileNameBox_ = named(new QLineEdit(this), "FileEdit");
    fileList_ = named(new FileListBox(16, this), "FileListBox1");
    fileList_->setAccessibleName(QStringLiteral("Files"));  // it has no label of its own
    folderList_ = named(new DirectoryListBox(16, this), "DirectoryListBox1");
    pathLabel_ = named(new ElidedLabel(this), "PathLabel");
    typeBox_ = named(new FilterComboBox(this), "FilterComboBox1");
    typeBox_->setFrame(false);
    driveBox_ = named(new DriveComboBox(this), "DriveComboBox1");
    driveBox_->setFrame(false);

    fileNameCaption_ = makeLabel("File &Name:", "Label2", this, fileNameBox_);
    folderCaption_ = makeLabel("&Directory:", "Label3", this, folderList_);
    typeCaption_ = makeLabel("List Files of &Type:", "Label1", this, typeBox_);
    driveCaption_ = makeLabel("Dri&ves:", "Label4", this, driveBox_);

    decorBand_ = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(decorBand_);
    readInButton_ = makeCaptionButton("read-in", "ReadIn", QStringLiteral("read-in"), this);
    quitButton_ = makeCaptionButton("read-in", "Quit", QStringLiteral("quit"), this);

    setTabChain(
        {fileNameBox_, fileList_, folderList_, typeBox_, driveBox_, readInButton_, quitButton_});
    fileNameBox_->setFocus();
}

void ReadInChooser::placeControls() {
    const FontSpec labelFont{Face::Arial, 13, true};
    const FontSpec listFont{Face::Arial, 11, true};
    const FontSpec buttonFont{Face::Arial, 11};
    // On a screen too small for it, the two lists are made shorter (they scroll); the rest
    // keeps to the bottom.
    const Edges shorter{Keep::Start, Keep::Stretch};
    const Edges below{Keep::Start, Keep::End};
    const Placer p(this, QSize(418, 337) + Placer::FrameAllowance, {Face::Arial, 13}, Sizing::Fixed,
                   QSize(418, 273) + Placer::FrameAllowance);
    p.putAutoSized(fileNameCaption_, {12, 4, 69, 16}, labelFont);
    p.put(fileNameBox_, {12, 24, 189, 21}, {Face::Garamond, 13}, Fill::TealField);
    p.put(fileList_, {12, 52, 189, 114}, listFont, Fill::TealField, shorter);
    p.putAutoSized(folderCaption_, {214, 4, 61, 16}, labelFont);
    p.put(pathLabel_, {213, 26, 156, 16});
    p.put(folderList_, {212, 52, 195, 114}, listFont, Fill::TealField, shorter);
    p.putAutoSized(typeCaption_, {12, 208, 111, 16}, labelFont, below);
    p.put(typeBox_, {12, 226, 189, 24}, {Face::System, 13, true}, Fill::TealField, below);
    p.putAutoSized(driveCaption_, {212, 209, 43, 16}, labelFont, below);
    p.put(driveBox_, {212, 226, 197, 20}, {Face::Garamond, 13, true}, Fill::TealField, below);
    p.put(decorBand_, {0, 288, 425, 49}, below);
    p.put(readInButton_, {87, 302, 81, 25}, buttonFont, Fill::Window, below);
    p.put(quitButton_, {261, 302, 81, 25}, buttonFont, Fill::Window, below);
    makeFlatTeal(typeBox_);
    makeFlatTeal(driveBox_);
    decorBand_->lower();
    p.fitToScreen();
}

// The four file controls work as one: drive -> directories -> files -> file name box, and the
// type list sets the files' mask. Browsing starts in the current directory.
void ReadInChooser::linkControls() {
    folderList_->setDirLabel(pathLabel_);
    folderList_->setFileList(fileList_);
    fileList_->setFileEdit(fileNameBox_);
    typeBox_->setFilter(QString::fromLatin1(FileTypes));
    typeBox_->setFileList(fileList_);
    driveBox_->setDrives(DriveComboBox::availableDrives());
    try {
        folderList_->setNativeDirectory(QByteArray::fromStdString(
            OpenNote::readInStartFolder(state_, homeDirectoryBytes().toStdString())));
    } catch (const PlatformError&) {
        // Gone since it was chosen; the root at least can be listed.
        folderList_->setNativeDirectory(rootBytes());
    }
    driveBox_->setDirList(folderList_);
}

void ReadInChooser::wireEvents() {
    connect(readInButton_, &QPushButton::clicked, this, &ReadInChooser::readInPressed);
    connect(quitButton_, &QPushButton::clicked, this, &ReadInChooser::quitPressed);
    connect(fileList_, &FileListBox::fileDoubleClicked, this, &ReadInChooser::readInPressed);
    filterEveryControl(this, this);
}

bool ReadInChooser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key) && heldModifiers(key) == Qt::AltModifier) {
            readInPressed();
            return true;
        }
        if (key->key() == Qt::Key_Q && heldModifiers(key) == Qt::AltModifier) {
            quitPressed();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The path is the directory label's text, a separator and the file name box's text, as the
// user sees them, taken as the bytes of the names they show (a name typed from "/" or "~/"
// stands alone); whether it can be opened is for the reader to find out.
std::optional<std::string> ReadInChooser::choose() {
    chosen_.reset();
    exec();
    return chosen_;
}

void ReadInChooser::readInPressed() {
    chosen_ = OpenNote::readInPath(folderList_->nativePathOf(pathLabel_->text()).toStdString(),
                                   fileList_->nativeNameOf(fileNameBox_->text()).toStdString(),
                                   homeDirectoryBytes().toStdString());
    accept();
}

void ReadInChooser::quitPressed() {
    close();
}

}  // namespace korvani
