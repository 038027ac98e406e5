#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

namespace korvani {

// A push button that teaches its shortcut: while a mouse button is held on it the caption
// names the key, and on release a fixed caption is put back before any click runs. Keyboard
// presses leave the caption alone. The image has a normal and a disabled state.
// Enter on the focused button presses it, as space does. No such button is ever a dialog's
// default, so Enter in any other control presses nothing.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    struct Captions {
        QString atRest;
        QString pressed;
        QString released;
    };

    CaptionButton(const Captions& captions, const QIcon& image, QWidget* parent = nullptr);

    const Captions& captions() const { return captions_; }

    // Loads a two-state image from a normal and a disabled picture.
    static QIcon twoStateImage(const QString& normalFile, const QString& disabledFile);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitImage();

    Captions captions_;
};

}  // namespace korvani
