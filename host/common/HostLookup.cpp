/*
 * Resolves a host name with the blocking getaddrinfo on a detached thread and brings the result
 * back to the receiver's thread as a queued call. Thread and receiver share only a Channel, kept
 * alive by whichever of them lasts longer. Its mutex guards the receiver pointer, while running_
 * and wanted_ are touched in the receiver's thread alone.
 */
#include "HostLookup.h"

#include <QMetaObject>

#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

// What the lookup thread shares with its receiver: the receiver, until it goes.
struct HostLookup::Channel
{
    std::mutex mutex;
    HostLookup *receiver = nullptr;
};

namespace {
void lookUp(const QByteArray &host, QList<QHostAddress> *addresses, QString *error)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // One socket type is asked for, because otherwise the list repeats each address for every
    // type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    if (rc != 0) {
        *error = QString::fromLocal8Bit(::gai_strerror(rc));
        return;
    }
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        // Skips entries that are no IP address and repeats, keeping the resolver's order, in which
        // the addresses are later tried.
        if (!address.isNull() && !addresses->contains(address))
            addresses->append(address);
    }
    ::freeaddrinfo(found);
    if (addresses->isEmpty())
        *error = QStringLiteral("no address");
}
} // namespace

HostLookup::HostLookup(QObject *parent) : QObject(parent)
{
}

HostLookup::~HostLookup()
{
    if (!channel_)
        return;
    // Waits while the thread is posting its answer, so the receiver cannot vanish between the
    // thread's check of the pointer and its use.
    std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->receiver = nullptr;
}

void HostLookup::start(const QString &host)
{
    wanted_ = true;
    // The running lookup serves this call as well. After start("plc"), abandon() and start("plc")
    // again, one thread runs and its answer is wanted once more.
    if (running_ && host == host_)
        return;
    // Another host: a thread that has not yet posted its answer finds no receiver and ends
    // silently.
    if (channel_) {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->receiver = nullptr;
    }
    channel_ = std::make_shared<Channel>();
    channel_->receiver = this;
    host_ = host;
    running_ = true;
    // Captures copies and not this, since the detached thread may outlive the object.
    std::thread([channel = channel_, name = host.toUtf8()] {
        QList<QHostAddress> addresses;
        QString error;
        lookUp(name, &addresses, &error);
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Queued to the receiver's thread; Qt drops it should the receiver
        // be deleted before it runs.
        if (HostLookup *receiver = channel->receiver)
            QMetaObject::invokeMethod(receiver, [receiver, addresses, error] { receiver->finished(addresses, error); },
                                      Qt::QueuedConnection);
    }).detach();
}

void HostLookup::abandon()
{
    wanted_ = false;
}

void HostLookup::finished(const QList<QHostAddress> &addresses, const QString &error)
{
    running_ = false;
    if (!wanted_)
        return;
    // Cleared before the signal, so that a slot may call start() again at once.
    wanted_ = false;
    if (error.isEmpty())
        emit SigFound(addresses);
    else
        emit SigFailed(error);
}
