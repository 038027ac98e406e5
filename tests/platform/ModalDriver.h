#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace korvani::test {

// Drives a modal exec() from inside its own event loop: polls for the active modal widget of
// type W, runs the action on it once, and fails the test when none appears in time. A modal
// window the action leaves open is closed after a while, with a failure, so no test hangs.
template <typename W = QWidget>
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(W*)> action, int timeoutMs = 5000)
        : action_(std::move(action)), timeoutMs_(timeoutMs) {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    ~ModalDriver() {
        timer_.stop();
        if (!ran_) {
            ADD_FAILURE() << "no modal window appeared";
        }
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool ran() const { return ran_; }

private:
    void poll() {
        if (!ran_) {
            auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
            if (w != nullptr && w->isVisible() && !w->isActiveWindow()) {
                w->activateWindow();  // keys and accelerators go to the active window
            } else if (w != nullptr && w->isVisible()) {
                ran_ = true;
                target_ = w;
                clock_.restart();
                action_(w);
            } else if (clock_.elapsed() > timeoutMs_) {
                timer_.stop();
            }
            return;
        }
        if (target_.isNull() || !target_->isVisible()) {
            timer_.stop();
        } else if (clock_.elapsed() > 2 * timeoutMs_) {
            ADD_FAILURE() << "the modal window was left open";
            timer_.stop();
            target_->close();
        }
    }

    std::function<void(W*)> action_;
    int timeoutMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<QWidget> target_;
    bool ran_ = false;
};

}  // namespace korvani::test
