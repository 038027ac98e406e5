/*
 * Paints a label's text shortened in the middle when it does not fit, while the stored text stays
 * whole. Painting and the tool tip both rest on displayedText(), which works from the present
 * width on each call, so there is no cached state to renew after a resize.
 */
#include "platform/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace korvani {
namespace {

// A tool tip takes the text as markup when it looks like markup; a path shows as it is named.
QString plainToolTip(const QString& text) {
    // Escaping keeps a name such as "a<b>" from being read as markup, and white-space:pre keeps
    // runs of spaces.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::displayedText() const {
    const int room = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room > 0 ? room : 0);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          displayedText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // A text that fits gets no tip, and one still open is hidden.
        if (isElided()) {
            QToolTip::showText(help->globalPos(), plainToolTip(text()), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QLabel::event(event);
}

}  // namespace korvani
