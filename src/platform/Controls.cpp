#include "platform/Controls.h"

#include <QLabel>
#include <QLineEdit>

#include "catalogue/KeyCatalog.h"
#include "platform/KeywordBox.h"

namespace korvani {

QLabel* makeLabel(const char* text, const char* name, QWidget* parent, QWidget* buddy) {
    auto* label = named(new QLabel(QString::fromLatin1(text), parent), name);
    if (buddy != nullptr) {
        label->setBuddy(buddy);
    }
    return label;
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
