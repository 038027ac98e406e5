/*
 * Builds a small search window that does no searching itself: it emits findNext with the field's
 * text and stays open for the next press. The button's enabled state follows the field through
 * textChanged, so setText() updates it just as typing does.
 */
#include "platform/FindDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvani {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    setObjectName(QStringLiteral("FindText"));

    auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("FindWhat"));
    label->setBuddy(field_);

    findNextButton_ = new QPushButton(QStringLiteral("&Find Next"), this);
    findNextButton_->setObjectName(QStringLiteral("FindNext"));
    // As the default button it answers Enter from the text field; while the field is empty it is
    // disabled and Enter does nothing.
    findNextButton_->setDefault(true);
    findNextButton_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    // Without this, Cancel would become the default button when it gets the focus.
    cancel->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(field_, 0, 1);
    grid->addWidget(findNextButton_, 0, 2);
    grid->addWidget(cancel, 1, 2);
    grid->setColumnMinimumWidth(1, 200);

    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& t) { findNextButton_->setEnabled(!t.isEmpty()); });
    connect(findNextButton_, &QPushButton::clicked, this, [this] { emit findNext(text()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

QString FindDialog::text() const {
    return field_->text();
}

void FindDialog::setText(const QString& text) {
    field_->setText(text);
}

}  // namespace korvani
