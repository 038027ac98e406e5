#include "platform/CaptionButton.h"

#include <QMouseEvent>

namespace korvani {

CaptionButton::CaptionButton(const Captions& captions, const QIcon& image, QWidget* parent)
    : QPushButton(image, captions.atRest, parent), captions_(captions) {
    setAutoDefault(false);
}

QIcon CaptionButton::twoStateImage(const QString& normalFile, const QString& disabledFile) {
    QIcon icon;
    icon.addFile(normalFile, QSize(), QIcon::Normal);
    icon.addFile(disabledFile, QSize(), QIcon::Disabled);
    return icon;
}

void CaptionButton::mousePressEvent(QMouseEvent* event) {
    setText(captions_.pressed);
    if (event->button() == Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
    } else {
        // Other buttons only show the key; keeping the event keeps its release coming here.
        event->accept();
    }
}

void CaptionButton::mouseReleaseEvent(QMouseEvent* event) {
    setText(captions_.released);
    if (event->button() == Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);  // clicks now, with the caption back
    } else {
        event->accept();
    }
}

}  // namespace korvani
