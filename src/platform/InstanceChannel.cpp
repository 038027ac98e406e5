/*
 * Lets a second start ask the running program to show itself, over a local socket. The holder's
 * side works through signals and needs a running event loop; askToRaise() uses blocking waits and
 * needs none. The exchange is one request and one answer, after which the holder closes the
 * connection.
 */
#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace korvani {
namespace {

const QByteArray Request = QByteArrayLiteral("raise\n");
const QByteArray Answer = QByteArrayLiteral("raised\n");

}  // namespace

InstanceChannel::InstanceChannel(const std::string& path, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    const QString name = QString::fromStdString(path);
    QLocalServer::removeServer(name);
    // Has to be set before listen(), which creates the socket with these access rights. A failed
    // listen() raises nothing here; listening() tells.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::answer);
}

bool InstanceChannel::listening() const {
    return server_->isListening();
}

void InstanceChannel::answer() {
    // One signal may stand for several waiting connections, so the queue is emptied. Each socket
    // deletes itself once it is disconnected.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains(Request.trimmed())) {
                return;
            }
            bringToFront();
            socket->write(Answer);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

void InstanceChannel::bringToFront() {
    // A modal dialog blocks the main window, so raising that window instead would leave the user
    // in front of one that takes no input.
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr) {
        top = window_;
    }
    if (top == nullptr) {
        return;
    }
    if (top->isMinimized()) {
        top->showNormal();
    }
    top->raise();
    top->activateWindow();
}

bool InstanceChannel::askToRaise(const std::string& path, int timeoutMs) {
    // One deadline covers all steps: of 300 ms, a connection that took 100 leaves 200 for writing
    // and the reply.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The holder may still be starting up: try again until the time is up.
    for (;;) {
        socket.connectToServer(QString::fromStdString(path));
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(Request);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    QByteArray reply;
    while (!reply.contains(Answer.trimmed()) && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        // The answer may arrive in pieces, so they are gathered before the test.
        reply += socket.readAll();
    }
    return reply.contains(Answer.trimmed());
}

}  // namespace korvani
