/*
 * Creates a link object, applies the settings to it and opens it, over TCP or on a serial device.
 * When opening fails, the object is deleted, the reason goes to *error and the caller gets
 * nullptr. A TCP connection is awaited in a local event loop, which ends on a socket signal or
 * when a 20 ms timer finds a stop request or the time used up.
 */
#include "LinkOpener.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>


#include "Interrupt.h"
#include "MonitoredEthernet.h"
#include "MonitoredSerial.h"

namespace {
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
    // An attempt that has already failed or succeeded has sent its signal; entering the loop then
    // would only wait for the time to run out.
    if (socket->state() != QAbstractSocket::UnconnectedState && socket->state() != QAbstractSocket::ConnectedState)
        loop.exec();
    look.stop();
    QObject::disconnect(socket, nullptr, &loop, nullptr);
    return socket->state() == QAbstractSocket::ConnectedState;
}
} // namespace

DrvEthernet *LinkOpener::openTcp(const LinkSettings &options, LinkMonitor &monitor, QString *error)
{
    auto *socket = new MonitoredEthernet(monitor);
    options.applyTo(socket, options.describe());
    socket->connectToHost(options.host, options.port);
    const bool connected = waitForConnection(socket, options.connect_timeout);
    if (!connected) {
        // The order of the tests matters: a stop request can leave the socket still connecting,
        // which would otherwise read as a timeout. errorString() is used only when the socket is
        // back in UnconnectedState.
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

DrvSerial *LinkOpener::openSerial(const LinkSettings &options, LinkMonitor &monitor, QString *error)
{
    auto *port = new MonitoredSerial(options.serial_device, monitor);
    options.applyTo(port, options.describe());
    if (!options.openSerialPort(port, error)) {
        delete port;
        return nullptr;
    }
    return port;
}
