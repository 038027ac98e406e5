#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace korvani {

// A modeless find dialog with only a text field and Find Next (and Cancel to close it).
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

signals:
    void findNext(const QString& text);

private:
    QLineEdit* field_;
    QPushButton* findNextButton_;
};

}  // namespace korvani
