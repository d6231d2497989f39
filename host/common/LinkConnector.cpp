/*
 * Makes one attempt at a time to open a serial or TCP link and reports it by a single signal. For
 * TCP, open() creates the socket, gets the addresses from the settings or the lookup, and
 * connectNext() works through them until one connects or none is left. A non-null connecting_
 * marks a TCP attempt in progress, and late callbacks check it before acting. On success the link
 * leaves this object; on failure or abort() it is disposed of here.
 */
#include "LinkConnector.h"

#include "MonitoredEthernet.h"
#include "MonitoredSerial.h"

LinkConnector::LinkConnector(const LinkSettings &settings, const QString &name, LinkMonitor &monitor, QObject *parent)
    : QObject(parent), settings_(settings), name_(name), monitor_(monitor)
{
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        tcpFailed(resolving_ ? QStringLiteral("the name was not resolved within %1 ms").arg(settings_.connect_timeout)
                             : QStringLiteral("no connection within %1 ms").arg(settings_.connect_timeout));
    });
    connect(&lookup_, &HostLookup::SigFound, this, &LinkConnector::found);
    connect(&lookup_, &HostLookup::SigFailed, this, [this](const QString &reason) {
        resolving_ = false;
        tcpFailed(QStringLiteral("the name could not be resolved (%1)").arg(reason));
    });
}

LinkConnector::~LinkConnector()
{
    abort();
}

QString LinkConnector::describe() const
{
    return settings_.describe();
}

void LinkConnector::open()
{
    abort();
    if (settings_.link == LinkSettings::Serial) {
        serial_pending_ = true;
        // Deferred to the event loop so that no signal is emitted inside open(); until then
        // abort() can still cancel by clearing the flag.
        QTimer::singleShot(0, this, &LinkConnector::openSerial);
        return;
    }
    connecting_ = new MonitoredEthernet(monitor_);
    settings_.applyTo(connecting_, name_);
    connect(connecting_, &QAbstractSocket::connected, this, &LinkConnector::tcpConnected);
    connect(connecting_, &QAbstractSocket::errorOccurred, this, [this] {
        // With addresses A and B, B is still listed when A fails, so it is tried next; when B
        // fails the list is empty and the attempt ends.
        if (!addresses_.isEmpty())
            QMetaObject::invokeMethod(this, &LinkConnector::connectNext, Qt::QueuedConnection);   // not inside the socket's signal
        else
            tcpFailed(connecting_->errorString());
    });
    // Started once for the whole attempt: with 3000 ms, a lookup of 1000 ms leaves 2000 ms for all
    // addresses together.
    timeout_.start(settings_.connect_timeout);
    const QHostAddress address(settings_.host);
    if (!address.isNull()) {
        addresses_ = {address};
        connectNext();
        return;
    }
    resolving_ = true;
    lookup_.start(settings_.host);
}

void LinkConnector::found(const QList<QHostAddress> &addresses)
{
    resolving_ = false;
    if (!connecting_)
        return;
    addresses_ = addresses;
    connectNext();
}

void LinkConnector::connectNext()
{
    // A queued call can arrive after the attempt was given up or has succeeded.
    if (!connecting_ || addresses_.isEmpty())
        return;
    // Brings the socket back to the unconnected state, which connectToHost() needs.
    connecting_->abort();
    connecting_->connectToHost(addresses_.takeFirst(), settings_.port);
}

void LinkConnector::abort()
{
    timeout_.stop();
    serial_pending_ = false;
    resolving_ = false;
    lookup_.abandon();
    addresses_.clear();
    if (!connecting_)
        return;
    // Disconnected first, so that aborting the socket cannot report a failure. deleteLater() is
    // needed because this may run inside the socket's own error signal.
    connecting_->disconnect(this);
    connecting_->abort();
    connecting_->deleteLater();
    connecting_ = nullptr;
}

void LinkConnector::openSerial()
{
    // After open(), abort() and open() again two calls are queued; the first opens the port and
    // clears the flag, the second ends here.
    if (!serial_pending_)
        return;
    serial_pending_ = false;
    QString error;
    auto *port = new MonitoredSerial(settings_.serial_device, monitor_);
    if (!settings_.openSerialPort(port, words_, &error)) {
        delete port;
        emit SigFailed(error);
        return;
    }
    settings_.applyTo(port, name_);
    emit SigOpened(port, nullptr);
}

void LinkConnector::tcpConnected()
{
    timeout_.stop();
    MonitoredEthernet *socket = connecting_;
    // Given up before the signal, so that a slot calling open() or abort() does not destroy the
    // socket it has just received.
    connecting_ = nullptr;
    socket->disconnect(this);
    emit SigOpened(nullptr, socket);
}

void LinkConnector::tcpFailed(const QString &reason)
{
    if (!connecting_)
        return;
    // Clears connecting_, so a further failure of the same attempt stops at the check above and
    // SigFailed comes once.
    abort();
    emit SigFailed(QStringLiteral("cannot connect to %1:%2: %3").arg(settings_.host).arg(settings_.port).arg(reason));
}
