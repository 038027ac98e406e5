#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace korvani {
namespace {

const QByteArray Request = QByteArrayLiteral("raise\n");
const QByteArray Answer = QByteArrayLiteral("raised\n");
// More than any request: a client that sends this much without one is not asking.
constexpr qint64 MaxRequest = 64;

}  // namespace

InstanceChannel::InstanceChannel(const std::string& path, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    const QString name = QString::fromStdString(path);
    QLocalServer::removeServer(name);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Beyond these the server takes no more from the socket's queue until we have served some.
    server_->setMaxPendingConnections(MaxClients);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::serve);
}

bool InstanceChannel::listening() const {
    return server_->isListening();
}

void InstanceChannel::serve() {
    while (clients_.size() < MaxClients) {
        QLocalSocket* client = server_->nextPendingConnection();
        if (client == nullptr) {
            return;
        }
        clients_.insert(client);
        client->setReadBufferSize(MaxRequest);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { hear(client); });
        connect(client, &QLocalSocket::disconnected, this, [this, client] { drop(client); });
        QTimer::singleShot(RequestMs, client, [this, client] { drop(client); });
        // It may have spoken, or gone, while it waited its turn.
        hear(client);
        if (clients_.contains(client) && client->state() == QLocalSocket::UnconnectedState) {
            drop(client);
        }
    }
}

void InstanceChannel::hear(QLocalSocket* client) {
    if (!clients_.contains(client) || client->state() == QLocalSocket::ClosingState) {
        return;
    }
    if (!client->canReadLine()) {
        if (client->bytesAvailable() >= MaxRequest) {
            drop(client);
        }
        return;
    }
    if (client->readLine(MaxRequest) != Request) {
        drop(client);
        return;
    }
    bringToFront();
    client->write(Answer);
    client->disconnectFromServer();  // once the answer is out; disconnected drops it then
}

void InstanceChannel::drop(QLocalSocket* client) {
    if (!clients_.remove(client)) {
        return;
    }
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    // Queued so a client dropped from within serve() does not start another round in it.
    QMetaObject::invokeMethod(this, &InstanceChannel::serve, Qt::QueuedConnection);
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
