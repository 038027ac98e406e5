#pragma once

#include <QLabel>

namespace korvani {

// A one-line label whose text() stays whole while a text too wide for it is shown shortened in
// the middle; the tool tip then shows it in full. For paths, where the text is what counts.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // What the label shows at its present width.
    QString displayedText() const;
    bool isElided() const { return displayedText() != text(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace korvani
