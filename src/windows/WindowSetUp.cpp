#include "windows/WindowSetUp.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "windows/Resources.h"

namespace korvani {

namespace {

constexpr const char* ShownVariable = "KORVANI_SHOWN_FD";

// Watches the window for its first paint. The paint reaches the window system when the event
// that brought it is done, so the line waits for the loop to come back, ahead of any work
// already queued there.
class ShownSignal : public QObject {
public:
    ShownSignal(QWidget* window, int descriptor) : QObject(window), descriptor_(descriptor) {
        window->installEventFilter(this);
    }
    ~ShownSignal() override { finish(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            watched->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        static constexpr char Line[] = "shown\n";
        while (::write(descriptor_, Line, sizeof Line - 1) < 0 && errno == EINTR) {
        }
        finish();
        return true;
    }

private:
    void finish() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

    int descriptor_;
    bool painted_ = false;
};

// The work waiting for a window's first paint, in the order it was asked for. The paint
// reaches the window system when the event that brought it is done, so the work waits for the
// loop to come back.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : QObject(window) {
        setObjectName(QStringLiteral("korvani-first-paint"));
        window->installEventFilter(this);
    }
    void add(std::function<void()> then) { waiting_.push_back(std::move(then)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            watched->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        // Work added from here on runs at once.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        done_ = true;
        for (auto& then : waiting) {
            then();
        }
        return true;
    }

public:
    bool done() const { return done_; }

private:
    std::vector<std::function<void()>> waiting_;
    bool painted_ = false;
    bool done_ = false;
};

}  // namespace

void afterFirstPaint(QWidget* window, std::function<void()> then) {
    auto* waiting = window->findChild<FirstPaint*>(QStringLiteral("korvani-first-paint"),
                                                   Qt::FindDirectChildrenOnly);
    if (waiting != nullptr && waiting->done()) {
        then();
        return;
    }
    if (waiting == nullptr) {
        waiting = new FirstPaint(window);
    }
    waiting->add(std::move(then));
}

void setUpWindow(QWidget* window, const char* name, const char* title) {
    exposeAsWindow(window);  // before anything tells assistive technology about it
    window->setObjectName(QString::fromLatin1(name));
    window->setWindowTitle(QString::fromLatin1(title));
    window->setWindowIcon(programIcon());
}

void setUpWindow(QDialog* dialog, const char* name, const char* title) {
    // The cast picks the QWidget overload; without it this function would call itself without end.
    setUpWindow(static_cast<QWidget*>(dialog), name, title);
    dialog->setSizeGripEnabled(false);
}

int takeShownDescriptor() {
    const char* value = std::getenv(ShownVariable);
    if (!value) {
        return -1;
    }
    const char* end = value + std::strlen(value);
    int descriptor = -1;
    const auto [stop, error] = std::from_chars(value, end, descriptor);
    const bool number = error == std::errc() && stop == end && stop != value;
    ::unsetenv(ShownVariable);  // value is gone from here on
    if (!number || descriptor <= STDERR_FILENO) {
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags < 0 || ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) != 0) {
        return -1;
    }
    return descriptor;
}

void tellWhenShown(QWidget* window, int descriptor) {
    if (descriptor >= 0) {
        new ShownSignal(window, descriptor);
    }
}

}  // namespace korvani
