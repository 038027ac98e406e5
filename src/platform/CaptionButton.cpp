#include "platform/CaptionButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include "platform/KeyEvents.h"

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

void CaptionButton::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event)) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CaptionButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    fitImage();
}

// A caption too long for the button beside a full-size image gets a smaller image, not a
// clipped last letter.
void CaptionButton::fitImage() {
    const int standard = style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, this);
    // The frame and a little air each side; the style's full margins are more than it draws.
    const int frame = 2 * (style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 2);
    QString caption = captions_.atRest;
    caption.remove(QLatin1Char('&'));
    const int room = width() - frame - fontMetrics().horizontalAdvance(caption) - 4;
    setIconSize(QSize(standard, standard).boundedTo(QSize(room, room)).expandedTo(QSize(10, 10)));
}

}  // namespace korvani
