/*
 * Shows modal message boxes and questions, and lets test programs answer and record them with no
 * window opening. Messages and questions go through the same three stages: a living Script records
 * the call and gives the answer; failing that, test mode without a RealBoxes reports a failure and
 * gives the refusing answer; failing that, a real box is built and run, and the button pressed
 * becomes the result. Script, RealBoxes and Unasked work by scope: the constructor puts the object
 * in a file-level pointer and remembers the one before, which the destructor puts back, so they
 * must end in the reverse order of their making.
 */
#include "platform/QtUserDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <algorithm>

#include "platform/CodePage.h"

namespace korvani {
namespace {

// The innermost living Script, or null; it is not owned here.
QtUserDialogs::Script* activeScript = nullptr;
QtUserDialogs::RealBoxes* activeRealBoxes = nullptr;

// Built on first use and returned by reference, so enterTestMode() can assign to it.
QtUserDialogs::FailureHandler& failureHandler() {
    static QtUserDialogs::FailureHandler handler;
    return handler;
}

// An empty std::function converts to false, so having a handler is what test mode means.
bool inTestMode() {
    return static_cast<bool>(failureHandler());
}

// Does nothing outside test mode, so a Script may run out of answers there without calling an
// empty handler, which would throw.
void fail(const std::string& message) {
    if (inTestMode()) {
        failureHandler()(message);
    }
}

// A question "Go on?" captioned Warning gives: Warning question "Go on?". The text goes in as the
// bytes that came, the caption as UTF-8.
std::string describe(const QString& caption, const std::string& text, bool question) {
    return caption.toStdString() + (question ? " question \"" : " box \"") + text + "\"";
}

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error:
            return QMessageBox::Critical;
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Information:
            break;
    }
    return QMessageBox::Information;
}

// Must run before makeRoomForCaption(), which measures the window title set here.
void prepare(QMessageBox& box, MessageKind kind, const QString& caption, const QString& text) {
    box.setIcon(iconOf(kind));
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);  // a keyword may hold '<'
    box.setText(text);
}

}  // namespace

int QtUserDialogs::captionWidth(const QString& caption) {
    // Window managers draw captions bold and often larger than the text of the window, with
    // their icon and three buttons beside it: a box as narrow as a short message would show
    // its caption cut short.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFont body = QApplication::font();
    // pixelSize() is -1 for a font set in points; the points then convert at 96 to the inch, so 9
    // points make 12 pixels.
    const qreal bodyPx = body.pixelSize() > 0 ? body.pixelSize() : body.pointSizeF() * 96 / 72;
    // At least a quarter larger than the body text, rounded: a 12 pixel body gives 15. A title
    // font set in points reports -1 here, so the computed size wins.
    font.setPixelSize(std::max(font.pixelSize(), static_cast<int>(bodyPx * 1.25 + 0.5)));
    return QFontMetrics(font).horizontalAdvance(caption) + CaptionAllowance;
}

namespace {

// Buttons are added before this, which goes last: the box's own sizing then keeps the whole
// width the caption needs.
void makeRoomForCaption(QMessageBox& box) {
    // If the box's layout is not a grid, the cast gives null and the box keeps its own width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // A spacer of no height in a new last row, across all the columns, so it widens the box as
        // a whole and not one column. The grid takes ownership of it.
        grid->addItem(new QSpacerItem(QtUserDialogs::captionWidth(box.windowTitle()), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    }
}

// A box that, when asked to, takes no answer from Escape or its close box: only a press of one
// of its buttons closes it.
class QuestionBox : public QMessageBox {
public:
    QuestionBox(QWidget* parent, bool buttonsOnly)
        : QMessageBox(parent), buttonsOnly_(buttonsOnly) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Accepting the event without passing it on keeps the base class from pressing the escape
        // button, which ask() sets in every case.
        if (buttonsOnly_ && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // No button is clicked until one is pressed, so the close box is refused while a close
        // that follows a press goes through.
        if (buttonsOnly_ && clickedButton() == nullptr) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool buttonsOnly_;
};

// In test mode, watches every message box that opens, however it was made: one nobody allowed
// is reported and closed at once, one allowed is closed if it is left open, so a test program
// never waits on a box.
class BoxWatch : public QObject {
protected:
    // Installed on the application, so it sees the events of every object; it returns false
    // throughout, because it only watches.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box != nullptr && box->isWindow()) {
                watch(box);
            }
        }
        return false;
    }

private:
    static std::string boxText(const QMessageBox* box) {
        return "QMessageBox \"" + box->windowTitle().toStdString() + "\" saying \"" +
               box->text().toStdString() + "\"";
    }
    static void watch(QMessageBox* box) {
        if (activeRealBoxes == nullptr) {
            fail(boxText(box) + " opened for real in a test; closed");
            // Queued, because the box is still in its Show event: exec() has not yet started the
            // loop that reject() is to end. With the box as context, the call is dropped if the
            // box is destroyed first.
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        // The box is the timer's context, so destroying it cancels the check; one that is closed
        // but still exists is caught by isVisible(). The timeout is read now, so a RealBoxes made
        // later does not change it.
        QTimer::singleShot(activeRealBoxes->timeoutMs(), box, [box] {
            if (box->isVisible()) {
                fail(boxText(box) + " was left open; closed");
                box->reject();
            }
        });
    }
};

QtUserDialogs::Unasked* activeUnasked = nullptr;

// Eats every key for the box's first moments, wherever it was going: a box nobody has seen
// yet takes no answer from keys meant for the window beneath.
class KeyPause : public QObject {
public:
    // The time runs from construction, so this is made just before exec(). An inactive one
    // installs no filter.
    explicit KeyPause(bool active) : active_(active) {
        if (active_) {
            clock_.start();
            qApp->installEventFilter(this);
        }
    }
    ~KeyPause() override {
        if (active_) {
            qApp->removeEventFilter(this);
        }
    }
    KeyPause(const KeyPause&) = delete;
    KeyPause& operator=(const KeyPause&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
                // A key at 499 ms is eaten, one at 500 ms goes through. Mouse events are not held
                // back, so a click can answer at once.
                if (clock_.elapsed() < QtUserDialogs::UnaskedKeyPauseMs) {
                    event->accept();  // an overridden shortcut fires nothing either
                    return true;
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool active_;
    QElapsedTimer clock_;
};

}  // namespace

// Remembers the modal window of this moment, or null when there is none, for now() to compare
// with.
QtUserDialogs::Unasked::Unasked()
    : modal_(QApplication::activeModalWidget()), outer_(activeUnasked) {
    activeUnasked = this;
}

QtUserDialogs::Unasked::~Unasked() {
    activeUnasked = outer_;
}

// Must be asked before the box is shown, since the box then becomes the active modal widget
// itself. If the Unasked was made over window A and the user has since opened dialog B, the two
// differ and the answer is false.
bool QtUserDialogs::Unasked::now() {
    return activeUnasked != nullptr &&
           QApplication::activeModalWidget() == activeUnasked->modal_.data();
}

// A second call replaces the handler but installs no second watch. Before the application object
// exists only the handler is set, and a later call can add the watch.
void QtUserDialogs::enterTestMode(FailureHandler onFailure) {
    failureHandler() = std::move(onFailure);
    static BoxWatch* watch = nullptr;
    if (watch == nullptr && qApp != nullptr) {
        watch = new BoxWatch;
        watch->setParent(qApp);
        qApp->installEventFilter(watch);
    }
}

// Answers are used from the front: {true, false} answers Yes, then No.
QtUserDialogs::Script::Script(std::initializer_list<bool> answers)
    : answers_(answers), outer_(activeScript) {
    activeScript = this;
}

// The outer Script is put back first, so a box opened by the failure handler is recorded there and
// not in this dying one.
QtUserDialogs::Script::~Script() {
    activeScript = outer_;
    reportUnchecked();
}

// Marks all that is recorded so far as looked at. The reference is to the live record: messages
// that come later appear in it, but count as unchecked until this is called again.
const std::vector<QtUserDialogs::Shown>& QtUserDialogs::Script::shown() const {
    checked_ = shown_.size();
    return shown_;
}

// Goes through shown(), not shown_, so that reading the texts counts as looking.
std::vector<std::string> QtUserDialogs::Script::texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown()) {
        out.push_back(s.text);
    }
    return out;
}

// Reports before emptying, or unread messages would vanish unnoticed. Answers still waiting are
// kept.
void QtUserDialogs::Script::clear() {
    reportUnchecked();
    shown_.clear();
    checked_ = 0;
}

// A question that took a scripted answer was expected; one without was reported as it came.
void QtUserDialogs::Script::reportUnchecked() const {
    for (std::size_t i = checked_; i < shown_.size(); ++i) {
        if (!shown_[i].question) {
            fail(describe(shown_[i].caption, shown_[i].text, false) +
                 " was shown and the test never checked it");
        }
    }
    // Keeps a later call, such as the destructor's, from reporting the same messages twice.
    checked_ = shown_.size();
}

QtUserDialogs::RealBoxes::RealBoxes(int timeoutMs)
    : timeoutMs_(timeoutMs), outer_(activeRealBoxes) {
    activeRealBoxes = this;
}

QtUserDialogs::RealBoxes::~RealBoxes() {
    activeRealBoxes = outer_;
}

QString QtUserDialogs::caption(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error:
            return QStringLiteral("Error");
        case MessageKind::Warning:
            return QStringLiteral("Warning");
        case MessageKind::Information:
            break;
    }
    return QStringLiteral("Information");
}

void QtUserDialogs::tell(MessageKind kind, const std::string& text) {
    show(kind, caption(kind), text);
}

void QtUserDialogs::tell(const QString& caption, const std::string& text) {
    show(MessageKind::Information, caption, text);
}

void QtUserDialogs::tellUtf8(MessageKind kind, const std::string& text) {
    show(kind, caption(kind), text, true);
}

// With utf8 the text is decoded as UTF-8, otherwise through CodePage; a Script stores the bytes
// undecoded in both cases.
void QtUserDialogs::show(MessageKind kind, const QString& caption, const std::string& text,
                         bool utf8) {
    // Comes before the test mode check, so a Script also works where no failure handler is set.
    if (activeScript != nullptr) {
        activeScript->shown_.push_back({kind, text, false, false, {}, caption});
        return;
    }
    if (inTestMode() && activeRealBoxes == nullptr) {
        fail(describe(caption, text, false) + " was shown while no test step expects a box");
        return;
    }
    // parent_ turns null when its window is destroyed, and the box then opens without a parent.
    QMessageBox box(parent_.data());
    prepare(box, kind, caption,
            utf8 ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                 : CodePage::toQString(text));
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    makeRoomForCaption(box);
    // A named object, so that it lives until exec() has returned; a temporary would be gone before
    // the box opened.
    const KeyPause pause(Unasked::now());
    box.exec();
}

bool QtUserDialogs::ask(MessageKind kind, const std::string& text, AskStyle style) {
    if (activeScript != nullptr) {
        bool yes = false;
        if (!activeScript->answers_.empty()) {
            yes = activeScript->answers_.front();
            activeScript->answers_.pop_front();
        } else {
            fail(describe(caption(kind), text, true) + " has no scripted answer; answered No");
        }
        // Recorded with the answer given, even when that is the No of an exhausted script.
        activeScript->shown_.push_back({kind, text, true, yes, style, caption(kind)});
        return yes;
    }
    if (inTestMode() && activeRealBoxes == nullptr) {
        fail(describe(caption(kind), text, true) + " was asked while no test step expects a box");
        return false;
    }
    QuestionBox box(parent_.data(), style.escape == EscapeAnswer::None);
    prepare(box, kind, caption(kind), CodePage::toQString(text));
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(style.byDefault == DefaultAnswer::Yes ? yes : no);
    box.setEscapeButton(no);
    makeRoomForCaption(box);
    const KeyPause pause(Unasked::now());
    box.exec();
    // Compared with Yes alone, so every other way the box can end counts as No.
    return box.clickedButton() == yes;
}

// Returns an index into buttons, or onEscape as it was passed, which need not be the index of a
// button.
int QtUserDialogs::chooseButton(MessageKind kind, const std::string& text,
                                const std::vector<std::string>& buttons, int byDefault,
                                int onEscape) {
    if (activeScript != nullptr) {
        int chosen = onEscape;
        // Choices of a button go before yes/no answers, which stay queued as long as a choice is
        // there.
        if (!activeScript->buttonChoices_.empty()) {
            chosen = activeScript->buttonChoices_.front();
            activeScript->buttonChoices_.pop_front();
        } else if (!activeScript->answers_.empty()) {
            // A yes/no answer stands for the first button, or for closing the box.
            chosen = activeScript->answers_.front() ? 0 : onEscape;
            activeScript->answers_.pop_front();
        } else {
            fail(describe(caption(kind), text, true) + " has no scripted choice; closed");
        }
        activeScript->shown_.push_back({kind,
                                        text,
                                        true,
                                        chosen == 0,
                                        {},
                                        caption(kind),
                                        Choice::No,
                                        buttons,
                                        chosen,
                                        byDefault});
        return chosen;
    }
    if (inTestMode() && activeRealBoxes == nullptr) {
        fail(describe(caption(kind), text, true) + " was asked while no test step expects a box");
        return onEscape;
    }
    QMessageBox box(parent_.data());
    prepare(box, kind, caption(kind), CodePage::toQString(text));
    std::vector<QPushButton*> pushed;
    for (const std::string& b : buttons) {
        // Labels are read as UTF-8, while the text goes through CodePage.
        pushed.push_back(box.addButton(QString::fromStdString(b), QMessageBox::ActionRole));
    }
    // With three buttons, 0 to 2 give a button, and -1 or 3 give null.
    const auto at = [&](int i) {
        return i >= 0 && static_cast<std::size_t>(i) < pushed.size() ? pushed[i] : nullptr;
    };
    box.setDefaultButton(at(byDefault));
    if (QPushButton* escape = at(onEscape)) {
        box.setEscapeButton(escape);
    }
    makeRoomForCaption(box);
    const KeyPause pause(Unasked::now());
    box.exec();
    // pushed has the order of buttons, so the position found is the caller's index.
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        if (box.clickedButton() == pushed[i]) {
            return static_cast<int>(i);
        }
    }
    return onEscape;
}

}  // namespace korvani

namespace korvani {

// The caption goes through CodePage as the text does. Scripted yes/no answers are not used here,
// only choices.
Choice QtUserDialogs::choose(MessageKind kind, const std::string& caption,
                             const std::string& text) {
    const QString title = CodePage::toQString(caption);
    if (activeScript != nullptr) {
        Choice choice = Choice::Cancel;
        if (!activeScript->choices_.empty()) {
            choice = activeScript->choices_.front();
            activeScript->choices_.pop_front();
        } else {
            fail(describe(title, text, true) + " has no scripted choice; answered Cancel");
        }
        // The yes/no field is false for both No and Cancel; the choice stored last tells them
        // apart.
        activeScript->shown_.push_back(
            {kind, text, true, choice == Choice::Yes, {}, title, choice});
        return choice;
    }
    if (inTestMode() && activeRealBoxes == nullptr) {
        fail(describe(title, text, true) + " was asked while no test step expects a box");
        return Choice::Cancel;
    }
    QMessageBox box(parent_.data());
    prepare(box, kind, title, CodePage::toQString(text));
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    // In the group of No, so the buttons read Yes, No, Cancel on every desktop.
    QPushButton* cancel = box.addButton(QStringLiteral("&Cancel"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Named outright, because two buttons share the No role and the box could not pick one by
    // role.
    box.setEscapeButton(cancel);
    makeRoomForCaption(box);
    const KeyPause pause(Unasked::now());
    box.exec();
    if (box.clickedButton() == yes) {
        return Choice::Yes;
    }
    return box.clickedButton() == no ? Choice::No : Choice::Cancel;
}

}  // namespace korvani
