/*
 * Connects to a port on the loopback address and then swaps a request for a reply of known length
 * on that one connection. connectTo() comes first, because exchange() uses the descriptor and the
 * receive timeout set there.
 */
#include "BareSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

BareSocket::~BareSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool BareSocket::connectTo(quint16 port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A far end that does not answer ends the exchange, not the bench.
    const timeval patience{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

bool BareSocket::exchange(const QByteArray &request, int reply_length)
{
    if (fd_ < 0 || ::send(fd_, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return false;
    buffer_.resize(reply_length);
    int got = 0;
    while (got < reply_length) {
        // TCP may deliver a reply in pieces, so each read asks only for the bytes still missing.
        const ssize_t n = ::recv(fd_, buffer_.data() + got, size_t(reply_length - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the far end closing; a timeout arrives as -1, so neither can loop here.
        if (n <= 0)
            return false;
        got += int(n);
    }
    return true;
}
