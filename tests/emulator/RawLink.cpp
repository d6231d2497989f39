/*
 * Moves raw bytes over one non-blocking descriptor, a loopback TCP socket or a terminal device,
 * and times what comes in. A send sets the zero of the clock; the receiving calls then loop over
 * readSome in short polls, which appends the bytes, stamps them against that zero and notes the
 * end of the stream. A caller therefore opens, sends and then receives. At the end of the stream
 * the loops stop early and hand back what they have.
 */
#include "RawLink.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

RawLink::~RawLink()
{
    close();
}

void RawLink::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The reset lets the destructor, a failed open and the caller all close without hitting a
    // descriptor number reused since.
    fd_ = -1;
}

bool RawLink::connectTcp(quint16 port)
{
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    // The socket turns non-blocking after the connect, so that the loops below keep their time
    // limits. No-delay sends small pieces at once, such as half a request.
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool RawLink::openSerial(const QString &path)
{
    close();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Raw mode matters for the frames: a terminal in its default mode takes 0x03 (ETX) as the
    // interrupt character and holds input back until a line ends.
    termios tio{};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) {
        close();
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
    return true;
}

bool RawLink::open(const QString &transport, const QString &where)
{
    return transport == QLatin1String("tcp") ? connectTcp(quint16(where.toUInt())) : openSerial(where);
}

bool RawLink::send(const QByteArray &bytes)
{
    qint64 done = 0;
    QElapsedTimer timer;
    timer.start();
    // Times of arrival count from before the first byte is written: a process
    // that is scheduled late after writing can only make them look later.
    sent_ns_ = nowNs();
    while (fd_ >= 0 && done < bytes.size() && timer.elapsed() < 2000) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            ::usleep(200);
    }
    return done == bytes.size();
}

bool RawLink::readSome(int wait_ms, QByteArray *into)
{
    pollfd entry{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&entry, 1, wait_ms) <= 0)
        return false;
    char chunk[1024];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        at_end_ = true;
        return false;
    }
    if (n < 0)
        return false;
    const double at = double(nowNs() - sent_ns_) / 1e6;
    // Bytes taken in one read share one time, so a gap shows only between reads.
    for (ssize_t i = 0; i < n; ++i)
        arrivals_ms_.append(at);
    into->append(chunk, int(n));
    return true;
}

QByteArray RawLink::receive(int count, int timeout_ms)
{
    QByteArray got;
    arrivals_ms_.clear();
    QElapsedTimer timer;
    timer.start();
    // One read takes up to 1024 bytes, so more than count can come back; count 0 returns at once.
    while (got.size() < count && !at_end_ && timer.elapsed() < timeout_ms)
        readSome(1, &got);
    return got;
}

QByteArray RawLink::receiveUntilQuiet(int quiet_ms, int timeout_ms)
{
    QByteArray got;
    arrivals_ms_.clear();
    QElapsedTimer timer;
    QElapsedTimer quiet;
    timer.start();
    quiet.start();
    // The quiet time runs from the call, so the first byte too must come within quiet_ms.
    while (!at_end_ && quiet.elapsed() < quiet_ms && timer.elapsed() < timeout_ms) {
        if (readSome(1, &got))
            quiet.restart();
    }
    return got;
}

QByteArray RawLink::exchange(const QByteArray &request, int reply_length, int timeout_ms)
{
    if (!send(request))
        return QByteArray();
    return receive(reply_length, timeout_ms);
}

bool RawLink::closedByPeer(int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray ignored;
    // The end shows only after the bytes before it have been read, so they are taken and dropped.
    while (!at_end_ && timer.elapsed() < timeout_ms)
        readSome(5, &ignored);
    return at_end_;
}
