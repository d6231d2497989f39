/*
 * Opens one link, either a serial port or a TCP connection, and reports the outcome by signal from
 * the event loop. A new open first drops whatever attempt is still pending. For TCP a host name is
 * resolved first, then the addresses are tried in turn until one connects, the list runs out or
 * the shared timeout ends. A non-null connecting_ marks a TCP attempt in progress, and late events
 * check it before acting. An opened port or socket is handed over in the signal and no longer
 * touched here.
 */
#include "LinkConnector.h"

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "LinkOpener.h"

namespace {
// The settings block the driver copies when it is built on the link.
void applySettings(const LinkConfig &config, DrvBase *settings)
{
    settings->link_name = config.name;
    settings->recv_timeout = config.link.recv_timeout;
    settings->retry_count = config.link.retry_count;
    settings->send_delay = config.link.send_delay;
    settings->params.insert(QStringLiteral("reply_wait"), config.reply_wait == LinkConfig::LengthDriven
                                                              ? QStringLiteral("length")
                                                              : QStringLiteral("prescribed"));
}
} // namespace

LinkConnector::LinkConnector(const LinkConfig &config, QObject *parent) : QObject(parent), config_(config)
{
    timeout_.setSingleShot(true);
    // The same timer covers the lookup and the connection, so resolving_ decides which of the two
    // the message blames.
    connect(&timeout_, &QTimer::timeout, this, [this] {
        tcpFailed(resolving_ ? QStringLiteral("the name was not resolved within %1 ms").arg(config_.link.connect_timeout)
                             : QStringLiteral("no connection within %1 ms").arg(config_.link.connect_timeout));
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
    return LinkOpener::describe(config_.link);
}

void LinkConnector::open()
{
    abort();
    if (config_.link.link == SessionOptions::Serial) {
        // Deferred to the event loop, so that no signal is emitted before open() has returned. The
        // flag lets abort() cancel the call, as a single shot of this kind cannot be stopped.
        serial_pending_ = true;
        QTimer::singleShot(0, this, &LinkConnector::openSerial);
        return;
    }
    // Has no parent: it belongs to connecting_ until abort() deletes it or tcpConnected() gives it
    // away.
    connecting_ = new DrvEthernet;
    applySettings(config_, connecting_);
    connect(connecting_, &QAbstractSocket::connected, this, &LinkConnector::tcpConnected);
    connect(connecting_, &QAbstractSocket::errorOccurred, this, [this] {
        if (!addresses_.isEmpty())
            QMetaObject::invokeMethod(this, &LinkConnector::connectNext, Qt::QueuedConnection);   // not inside the socket's signal
        else
            tcpFailed(connecting_->errorString());
    });
    // One timeout for the whole attempt; it is not restarted for the next address.
    timeout_.start(config_.link.connect_timeout);
    // Stays null unless the host is a literal IP address, in which case no lookup is needed.
    const QHostAddress address(config_.link.host);
    if (!address.isNull()) {
        addresses_ = {address};
        connectNext();
        return;
    }
    resolving_ = true;
    lookup_.start(config_.link.host);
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
    // The queued call may arrive after the attempt was aborted or has succeeded.
    if (!connecting_ || addresses_.isEmpty())
        return;
    // The socket must be back in its unconnected state before connectToHost() is called again.
    // Taking the address off the list means it is tried once.
    connecting_->abort();
    connecting_->connectToHost(addresses_.takeFirst(), config_.link.port);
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
    // Disconnected first, so that aborting the socket cannot report another failure to this
    // object. Deletion is deferred because this can run inside one of the socket's own signals.
    connecting_->disconnect(this);
    connecting_->abort();
    connecting_->deleteLater();
    connecting_ = nullptr;
}

void LinkConnector::openSerial()
{
    if (!serial_pending_)
        return;
    serial_pending_ = false;
    QString error;
    auto *port = new DrvSerial(config_.link.serial_device);
    if (!LinkOpener::openSerialPort(config_.link, port, &error)) {
        delete port;
        emit SigFailed(error);
        return;
    }
    applySettings(config_, port);
    emit SigOpened(port, nullptr);
}

void LinkConnector::tcpConnected()
{
    timeout_.stop();
    DrvEthernet *socket = connecting_;
    // Cleared before the signal, so that a receiver calling open() or abort() does not tear down
    // the socket it was just given.
    connecting_ = nullptr;
    socket->disconnect(this);
    emit SigOpened(nullptr, socket);
}

void LinkConnector::tcpFailed(const QString &reason)
{
    if (!connecting_)
        return;
    // Cleaned up before the signal, so that the receiver may call open() again at once.
    abort();
    emit SigFailed(QStringLiteral("cannot connect to %1:%2: %3").arg(config_.link.host).arg(config_.link.port).arg(reason));
}
