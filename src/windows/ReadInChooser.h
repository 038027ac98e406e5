#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "collection/RunState.h"

class QLabel;
class QLineEdit;

namespace korvani {

class Band;
class CaptionButton;
class DirectoryListBox;
class DriveComboBox;
class ElidedLabel;
class FileListBox;
class FilterComboBox;

// The read-in chooser: picks a text file on any drive and gives back its path, nothing when the
// user quits. It reads nothing itself.
class ReadInChooser : public QDialog {
    Q_OBJECT
public:
    // The filter text the type list is filled from.
    static const char* const FileTypes;

    explicit ReadInChooser(RunState& state, QWidget* parent = nullptr);

    // Shows the chooser modally and returns the path chosen.
    std::optional<std::string> choose();
    // The path chosen last, if the chooser was left through Read In.
    const std::optional<std::string>& chosenPath() const { return chosen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void readInPressed();
    void quitPressed();

private:
    void buildControls();
    void placeControls();
    void linkControls();
    void wireEvents();

    RunState& state_;
    std::optional<std::string> chosen_;

    QLabel* fileNameCaption_ = nullptr;
    QLineEdit* fileNameBox_ = nullptr;
    FileListBox* fileList_ = nullptr;
    QLabel* folderCaption_ = nullptr;
    ElidedLabel* pathLabel_ = nullptr;
    DirectoryListBox* folderList_ = nullptr;
    QLabel* typeCaption_ = nullptr;
    FilterComboBox* typeBox_ = nullptr;
    QLabel* driveCaption_ = nullptr;
    DriveComboBox* driveBox_ = nullptr;
    Band* decorBand_ = nullptr;
    CaptionButton* readInButton_ = nullptr;
    CaptionButton* quitButton_ = nullptr;
};

}  // namespace korvani
