#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "catalogue/RunState.h"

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
class TReadIn : public QDialog {
    Q_OBJECT
public:
    // The filter text the type list is filled from.
    static const char* const FileTypes;

    explicit TReadIn(RunState& state, QWidget* parent = nullptr);

    // Shows the chooser modally and returns the path chosen.
    std::optional<std::string> choose();
    // The path chosen last, if the chooser was left through Read In.
    const std::optional<std::string>& chosenPath() const { return chosen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void readInClick();
    void quitClick();

private:
    void buildControls();
    void placeControls();
    void linkControls();
    void wireEvents();

    RunState& state_;
    std::optional<std::string> chosen_;

    QLabel* Label2 = nullptr;
    QLineEdit* FileEdit = nullptr;
    FileListBox* FileListBox1 = nullptr;
    QLabel* Label3 = nullptr;
    ElidedLabel* PathLabel = nullptr;
    DirectoryListBox* DirectoryListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    FilterComboBox* FilterComboBox1 = nullptr;
    QLabel* Label4 = nullptr;
    DriveComboBox* DriveComboBox1 = nullptr;
    Band* Shape1 = nullptr;
    CaptionButton* ReadIn = nullptr;
    CaptionButton* Quit = nullptr;
};

}  // namespace korvani
