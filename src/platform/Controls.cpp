#include "platform/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>

#include "keywords/KeyCatalog.h"
#include "platform/KeywordBox.h"

namespace korvani {
namespace {

// "File &Name:" reads "File Name:"; "&&" is a '&' of its own.
QString withoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i == text.size()) {
            break;
        }
        out += text[i];
    }
    return out;
}

// A label's text as a listener should hear it: no markup, no mnemonic mark, and the blanks that
// only space it out on screen made one.
QString spokenText(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return (rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : withoutMnemonic(text))
        .simplified();
}

}  // namespace

QLabel* makeLabel(const char* text, const char* name, QWidget* parent, QWidget* buddy) {
    auto* label = named(new QLabel(QString::fromLatin1(text), parent), name);
    if (buddy != nullptr) {
        labelControl(label, buddy);
    }
    return label;
}

void labelControl(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    control->setAccessibleName(spokenText(label));
}

QLineEdit* makeKeywordBox(const char* name, QWidget* parent) {
    auto* box = named(new KeywordBox(parent), name);
    box->setMaxLength(KeyCatalog::MaxKeywordLength);
    return box;
}

void setTabChain(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* w : controls) {
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, w);
        }
        previous = w;
    }
}

}  // namespace korvani
