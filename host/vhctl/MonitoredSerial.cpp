#include "MonitoredSerial.h"

#include <poll.h>

namespace {
const char kVanished[] = "serial device vanished";
} // namespace

MonitoredSerial::MonitoredSerial(const QString &name, LinkMonitor &monitor) : MonitoredLink(monitor, name)
{
    connect(this, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError)
            monitor_.lose(QLatin1String(kVanished));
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
