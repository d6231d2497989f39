#include "MonitoredEthernet.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {
const char kClosed[] = "connection closed by peer";
const char kReset[] = "connection reset by peer";
} // namespace

MonitoredEthernet::MonitoredEthernet(LinkMonitor &monitor) : MonitoredLink(monitor)
{
    connect(this, &QAbstractSocket::disconnected, this, [this] { monitor_.lose(QLatin1String(kClosed)); });
    connect(this, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            monitor_.lose(QLatin1String(kClosed));
        else if (error == QAbstractSocket::NetworkError)
            monitor_.lose(QStringLiteral("connection failed: %1").arg(errorString()));
    });
}

MonitoredEthernet::~MonitoredEthernet()
{
    // The base classes may still signal while they close; this part is gone by then.
    disconnect(this, nullptr, this, nullptr);
}

void MonitoredEthernet::watchLink() const
{
    if (state() != QAbstractSocket::ConnectedState) {
        monitor_.lose(QLatin1String(kClosed));
        return;
    }
    const int fd = int(socketDescriptor());
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    if (fd < 0 || ::poll(&entry, 1, 0) <= 0)
        return;
    // A peek of one byte tells data from an end of stream and from a reset.
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        monitor_.lose(QLatin1String(kClosed));
    else if (n < 0 && errno == ECONNRESET)
        monitor_.lose(QLatin1String(kReset));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        monitor_.lose(QStringLiteral("connection failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}
