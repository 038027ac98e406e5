#include "platform/QtUserDialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/CodePage.h"

namespace korvani {
namespace {

QtUserDialogs::Script* activeScript = nullptr;

QMessageBox::Icon iconOf(MessageKind kind) {
    return kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information;
}

void prepare(QMessageBox& box, MessageKind kind, const std::string& text) {
    box.setIcon(iconOf(kind));
    box.setWindowTitle(QtUserDialogs::caption(kind));
    box.setTextFormat(Qt::PlainText);  // a keyword may hold '<'
    box.setText(CodePage::toQString(text));
}

}  // namespace

QtUserDialogs::Script::Script(std::initializer_list<bool> answers)
    : answers_(answers), outer_(activeScript) {
    activeScript = this;
}

QtUserDialogs::Script::~Script() {
    activeScript = outer_;
}

std::vector<std::string> QtUserDialogs::Script::texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown_) {
        out.push_back(s.text);
    }
    return out;
}

QString QtUserDialogs::caption(MessageKind kind) {
    return kind == MessageKind::Error ? QStringLiteral("Error") : QStringLiteral("Information");
}

void QtUserDialogs::tell(MessageKind kind, const std::string& text) {
    if (activeScript != nullptr) {
        activeScript->shown_.push_back({kind, text, false, false});
        return;
    }
    QMessageBox box(parent_.data());
    prepare(box, kind, text);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool QtUserDialogs::ask(MessageKind kind, const std::string& text) {
    if (activeScript != nullptr) {
        bool yes = false;
        if (!activeScript->answers_.empty()) {
            yes = activeScript->answers_.front();
            activeScript->answers_.pop_front();
        }
        activeScript->shown_.push_back({kind, text, true, yes});
        return yes;
    }
    QMessageBox box(parent_.data());
    prepare(box, kind, text);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace korvani
