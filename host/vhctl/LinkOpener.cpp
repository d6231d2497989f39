#include "LinkOpener.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <poll.h>

#include "Interrupt.h"
#include "MonitoredEthernet.h"
#include "MonitoredSerial.h"

namespace {
// The settings block the driver copies at construction; unset values keep the link's defaults.
void applySettings(const SessionOptions &options, DrvBase *settings)
{
    settings->link_name = LinkOpener::describe(options);
    if (options.recv_timeout >= 0)
        settings->recv_timeout = options.recv_timeout;
    if (options.retry_count >= 0)
        settings->retry_count = options.retry_count;
    if (options.send_delay >= 0)
        settings->send_delay = options.send_delay;
    if (!options.reply_wait.isEmpty())
        settings->params.insert(QStringLiteral("reply_wait"), options.reply_wait);
}

QSerialPort::Parity parityOf(SessionOptions::Parity parity)
{
    switch (parity) {
    case SessionOptions::EvenParity: return QSerialPort::EvenParity;
    case SessionOptions::OddParity: return QSerialPort::OddParity;
    default: return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits stopBitsOf(SessionOptions::StopBits stop_bits)
{
    switch (stop_bits) {
    case SessionOptions::OneAndHalfStop: return QSerialPort::OneAndHalfStop;
    case SessionOptions::TwoStop: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

const char *stopBitsText(SessionOptions::StopBits stop_bits)
{
    return stop_bits == SessionOptions::OneAndHalfStop ? "1.5" : stop_bits == SessionOptions::TwoStop ? "2" : "1";
}

// Sets the framing on the open port; false with the setting the port refused.
bool setFraming(const SessionOptions &options, DrvSerial *port, QString *refused)
{
    if (!port->setBaudRate(options.baud))
        *refused = QStringLiteral("--baud %1").arg(options.baud);
    else if (!port->setDataBits(QSerialPort::DataBits(options.data_bits)))
        *refused = QStringLiteral("--data-bits %1").arg(options.data_bits);
    else if (!port->setParity(parityOf(options.parity)))
        *refused = QStringLiteral("--parity");
    else if (!port->setStopBits(stopBitsOf(options.stop_bits)))
        *refused = QStringLiteral("--stop-bits %1").arg(QLatin1String(stopBitsText(options.stop_bits)));
    else if (!port->setFlowControl(QSerialPort::NoFlowControl))
        *refused = QStringLiteral("no flow control");
    else
        return true;
    return false;
}
// Runs the connection attempt until it succeeds or fails, the time is up or
// Ctrl-C comes (which waitForConnected() would not notice).
bool waitForConnection(QAbstractSocket *socket, int timeout_ms)
{
    constexpr int kLookMs = 20;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (Interrupt::requested() || waited.elapsed() >= timeout_ms)
            loop.quit();
    });
    QObject::connect(socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    look.start(kLookMs);
    if (socket->state() != QAbstractSocket::UnconnectedState && socket->state() != QAbstractSocket::ConnectedState)
        loop.exec();
    look.stop();
    QObject::disconnect(socket, nullptr, &loop, nullptr);
    return socket->state() == QAbstractSocket::ConnectedState;
}
} // namespace

DrvEthernet *LinkOpener::openTcp(const SessionOptions &options, LinkMonitor &monitor, QString *error)
{
    auto *socket = new MonitoredEthernet(monitor);
    applySettings(options, socket);
    socket->connectToHost(options.host, options.port);
    const bool connected = waitForConnection(socket, options.connect_timeout);
    if (!connected) {
        const QString reason = Interrupt::requested() ? QStringLiteral("stopped on request (Ctrl-C)")
                               : socket->state() != QAbstractSocket::UnconnectedState
                                   ? QStringLiteral("no connection within %1 ms (--connect-timeout)")
                                         .arg(options.connect_timeout)
                                   : socket->errorString();
        *error = QStringLiteral("cannot connect to %1:%2: %3").arg(options.host).arg(options.port).arg(reason);
        delete socket;
        return nullptr;
    }
    return socket;
}

DrvSerial *LinkOpener::openSerial(const SessionOptions &options, LinkMonitor &monitor, QString *error)
{
    auto *port = new MonitoredSerial(options.serial_device, monitor);
    applySettings(options, port);
    if (!openSerialPort(options, port, error)) {
        delete port;
        return nullptr;
    }
    return port;
}

bool LinkOpener::openSerialPort(const SessionOptions &options, DrvSerial *port, QString *error)
{
    if (!port->open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open serial device %1: %2").arg(options.serial_device, port->errorString());
        return false;
    }
    QString refused;
    if (!setFraming(options, port, &refused)) {
        *error = QStringLiteral("serial device %1 does not accept %2: %3")
                     .arg(options.serial_device, refused, port->errorString());
        port->close();
        return false;
    }
    // A pseudo-terminal whose far end is gone still opens, and hangs up at once.
    pollfd entry{int(port->handle()), POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        *error = QStringLiteral("cannot open serial device %1: it hangs up (its far end is closed)")
                     .arg(options.serial_device);
        port->close();
        return false;
    }
    return true;
}

QString LinkOpener::describe(const SessionOptions &options)
{
    switch (options.link) {
    case SessionOptions::Tcp:
        return QStringLiteral("tcp %1:%2").arg(options.host).arg(options.port);
    case SessionOptions::Serial: {
        const char parity = options.parity == SessionOptions::EvenParity ? 'E'
                            : options.parity == SessionOptions::OddParity ? 'O' : 'N';
        return QStringLiteral("serial %1 %2 %3%4%5").arg(options.serial_device).arg(options.baud)
            .arg(options.data_bits).arg(QLatin1Char(parity)).arg(QLatin1String(stopBitsText(options.stop_bits)));
    }
    default:
        return QStringLiteral("simulation");
    }
}
