#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace korvani {

// How a second start on a collection reaches the program that already has it: a local socket
// in the user's private runtime folder. The holder listens; each request brings its window (or
// the dialog open on top of it) to the front and is answered. Any local program may connect,
// so the holder serves a few clients at a time and lets go of one that does not ask at once.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // Clients served at once; the others wait in the socket's queue, costing no descriptor.
    static constexpr int MaxClients = 4;
    // How long a client has for its whole request.
    static constexpr int RequestMs = 1000;

    // Listens at path. Only the lock's holder makes one, so a socket file left there by a
    // program that died is removed first.
    explicit InstanceChannel(const std::string& path, QObject* parent = nullptr);

    void setWindow(QWidget* window) { window_ = window; }
    bool listening() const;

    // From a second start: asks the holder at path to come to the front. True when it answered
    // within timeoutMs.
    static bool askToRaise(const std::string& path, int timeoutMs);

private:
    void serve();
    void hear(QLocalSocket* client);
    void drop(QLocalSocket* client);
    void bringToFront();

    QLocalServer* server_;
    QPointer<QWidget> window_;
    QSet<QLocalSocket*> clients_;
};

}  // namespace korvani
