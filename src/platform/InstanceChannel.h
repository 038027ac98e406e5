#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

class QLocalServer;

namespace korvani {

// How a second start on a collection reaches the program that already has it: a local socket
// beside the collection's lock. The holder listens; each request brings its window (or the
// dialog open on top of it) to the front and is answered.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // Listens at path. Only the lock's holder makes one, so a socket file left there by a
    // program that died is removed first.
    explicit InstanceChannel(const std::string& path, QObject* parent = nullptr);

    void setWindow(QWidget* window) { window_ = window; }
    bool listening() const;

    // From a second start: asks the holder at path to come to the front. True when it answered
    // within timeoutMs.
    static bool askToRaise(const std::string& path, int timeoutMs);

private:
    void answer();
    void bringToFront();

    QLocalServer* server_;
    QPointer<QWidget> window_;
};

}  // namespace korvani
