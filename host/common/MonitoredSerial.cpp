#include "MonitoredSerial.h"

#include <poll.h>

namespace {
const char kVanished[] = "serial device vanished";

// Why a serial error ends the link; empty for errors it survives.
QString lossOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ResourceError:
    case QSerialPort::NotOpenError:
    case QSerialPort::ReadError: return QLatin1String(kVanished);   // a hang-up reads as an error
    case QSerialPort::PermissionError: return QStringLiteral("serial device may no longer be used");
    case QSerialPort::WriteError: return QStringLiteral("serial device cannot be written");
    default: return QString();
    }
}
} // namespace

MonitoredSerial::MonitoredSerial(const QString &name, LinkMonitor &monitor) : MonitoredLink(monitor, name)
{
    connect(this, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        const QString loss = lossOf(error);
        if (!loss.isEmpty())
            monitor_.lose(loss);
    });
}

MonitoredSerial::~MonitoredSerial()
{
    // The base classes may still signal while they close; this part is gone by then.
    disconnect(this, nullptr, this, nullptr);
}

void MonitoredSerial::watchLink() const
{
    if (!isOpen())
        return;
    // A device that is gone hangs up: no more bytes will come, none can go.
    pollfd entry{int(handle()), POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)))
        monitor_.lose(QLatin1String(kVanished));
}
