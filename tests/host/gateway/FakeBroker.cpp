/*
 * Plays a small MQTT broker whose faults are chosen by behaviour_. start() binds a loopback port
 * and starts a thread in run(), which accepts clients in turn and hands each to serve(); that
 * reads one packet at a time and answers CONNECT and SUBSCRIBE before the chosen fault sets in.
 * The test thread and the broker thread share connects_ under mutex_ and stopping_ as an atomic.
 * The other settings are read without a lock, so they must be in place before start().
 */
#include "FakeBroker.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Upper bound on one idle wait: a blocked read or accept looks at stopping_ again at least this
// often, which keeps the destructor's join short.
constexpr int kPollMs = 50;
constexpr int kCloseAfterMs = 10;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Waits at most timeout_ms for input; false when none came or on stop.
bool readable(int socket, int timeout_ms)
{
    pollfd entry{socket, POLLIN, 0};
    // poll() also reports a closed or failed socket as ready; the recv() that follows then returns
    // 0 or less and ends the connection.
    return ::poll(&entry, 1, timeout_ms) > 0;
}

// Fills data with exactly size bytes however TCP splits them. False on stop, on a closed peer or
// on an error, and data may then be partly filled.
bool readExactly(int socket, char *data, int size, const std::atomic<bool> &stopping)
{
    int done = 0;
    while (done < size) {
        if (stopping)
            return false;
        if (!readable(socket, kPollMs))
            continue;
        const ssize_t n = ::recv(socket, data + done, size_t(size - done), 0);
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

bool writeAll(int socket, const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test program.
        const ssize_t n = ::send(socket, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

// MQTT's length coding: seven bits per byte, lowest first, the top bit set while more follow. 321
// gives 65 with the top bit, then 2: 0xC1 0x02. Zero still gives one byte.
QByteArray remainingLength(qint64 length)
{
    QByteArray bytes;
    do {
        char digit = char(length % 128);
        length /= 128;
        if (length > 0)
            digit = char(digit | 0x80);
        bytes += digit;
    } while (length > 0);
    return bytes;
}

QByteArray packet(quint8 type, const QByteArray &body)
{
    return QByteArray(1, char(type)) + remainingLength(body.size()) + body;
}

// Does no bounds check of its own: at + size must lie within bytes.
quint32 bigEndian(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The reverse of remainingLength(), reading at most four bytes. It moves *at past what it read, so
// the caller goes on from there.
qint64 varint(const QByteArray &bytes, int *at)
{
    qint64 value = 0;
    for (int shift = 0; *at < bytes.size() && shift < 28; shift += 7) {
        const quint8 byte = quint8(bytes.at((*at)++));
        value |= qint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// The CONNECT packet's variable header and the start of its payload.
FakeBroker::Connect parseConnect(const QByteArray &body)
{
    FakeBroker::Connect connect;
    if (body.size() < 10)
        return connect;
    // Skips the length-prefixed protocol name: with "MQTT" the prefix is 4, so at becomes 6, the
    // protocol level's index, and 10 after the fixed fields.
    int at = 2 + int(bigEndian(body, 0, 2));
    connect.protocol = quint8(body.at(at));
    at += 4;   // level, flags, keep-alive
    if (connect.protocol == 5) {
        const qint64 length = varint(body, &at);
        const int end = at + int(length);
        while (at < end && at < body.size()) {
            const int id = quint8(body.at(at++));
            if (id == 0x21) {
                connect.receive_maximum = int(bigEndian(body, at, 2));
                at += 2;
            } else if (id == 0x27) {
                connect.maximum_packet = bigEndian(body, at, 4);
                at += 4;
            } else if (id == 0x11) {
                at += 4;
            } else {
                // The length of an unlisted property is not known here, so the scan stops; at =
                // end below still finds the client id.
                break;   // not sent by the gateway
            }
        }
        at = end;
    }
    if (at + 2 <= body.size()) {
        const int length = int(bigEndian(body, at, 2));
        connect.client_id = QString::fromUtf8(body.mid(at + 2, length));
    }
    return connect;
}
} // namespace

FakeBroker::FakeBroker(Behaviour behaviour) : behaviour_(behaviour) {}

FakeBroker::~FakeBroker()
{
    stopping_ = true;
    // The thread polls listener_, so it must have ended before the descriptor is closed. After a
    // failed start() there is no thread to join.
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

void FakeBroker::setFlood(int count, int bytes, const QString &topic)
{
    flood_count_ = count;
    flood_bytes_ = bytes;
    flood_topic_ = topic.toUtf8();
}

bool FakeBroker::start()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port is still 0, so bind() picks a free port and getsockname() writes the chosen one
    // back into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    // Set before the thread exists, since serve() subtracts it without a lock.
    started_ms_ = nowMs();
    thread_ = std::thread(&FakeBroker::run, this);
    return true;
}

QList<FakeBroker::Connect> FakeBroker::connects() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
}

void FakeBroker::record(const Connect &connect)
{
    std::lock_guard<std::mutex> lock(mutex_);
    connects_ << connect;
}

// Clients are served one after another, so the last entry belongs to the connection being served.
void FakeBroker::countPublish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connects_.isEmpty())
        ++connects_.last().publishes;
}

void FakeBroker::run()
{
    while (!stopping_) {
        if (!readable(listener_, kPollMs))
            continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0)
            continue;
        serve(socket);
        ::close(socket);
    }
}

void FakeBroker::serve(int socket)
{
    bool mqtt5 = false;
    bool connected = false;
    while (!stopping_) {
        char header[2];
        if (!readExactly(socket, header, 1, stopping_))
            return;
        qint64 length = 0;
        // header[1] is reused for each length byte, at most four of them; header[0] keeps the
        // packet type and flags.
        for (int shift = 0; shift < 28; shift += 7) {
            if (!readExactly(socket, header + 1, 1, stopping_))
                return;
            length |= qint64(header[1] & 0x7F) << shift;
            if (!(header[1] & 0x80))
                break;
        }
        // Caps the body at 16 MiB before it is allocated; a longer one ends the connection.
        if (length > (1 << 24))
            return;
        QByteArray body(int(length), '\0');
        if (length > 0 && !readExactly(socket, body.data(), int(length), stopping_))
            return;
        // The type is the upper half of the first byte: 0x34 is type 3, PUBLISH. Types without a
        // branch below, PINGREQ among them, are read and dropped, so they get no answer.
        const quint8 type = quint8(header[0]) >> 4;
        if (!connected && type == 1) {
            Connect connect = parseConnect(body);
            connect.at_ms = nowMs() - started_ms_;
            record(connect);
            mqtt5 = connect.protocol == 5;
            if (behaviour_ == Mqtt311Only && mqtt5) {
                writeAll(socket, packet(0x20, QByteArray("\x00\x01", 2)));   // 3.1.1: unacceptable version
                return;
            }
            connected = true;
            // MQTT 5 adds a property length, here 0. The sizes are given because the literals hold
            // zero bytes, at which a plain C string would end.
            writeAll(socket, packet(0x20, mqtt5 ? QByteArray("\x00\x00\x00", 3) : QByteArray("\x00\x00", 2)));
            if (behaviour_ == CloseAfterConnack) {
                ::usleep(kCloseAfterMs * 1000);
                return;
            }
        } else if (type == 8 && body.size() >= 2) {   // SUBSCRIBE: granted QoS 1
            // A SUBSCRIBE body begins with its packet identifier, which the SUBACK must repeat for
            // the client to match it.
            writeAll(socket, packet(0x90, body.left(2) + (mqtt5 ? QByteArray("\x00\x01", 2) : QByteArray("\x01", 1))));
            if (behaviour_ == Qos2Flood) {
                flood(socket, mqtt5);
                return;
            }
            if (behaviour_ == TakesSessionOver) {
                ::usleep(200 * 1000);
                const QByteArray reason("a newer client   came in");
                // One reason string property: identifier, two-byte length, text. Its high length
                // byte is fixed at 0 and the property block's length is a single byte, so the
                // block must stay below 128 bytes.
                QByteArray properties = QByteArray(1, '\x1f') + char(0) + char(reason.size()) + reason;
                writeAll(socket, packet(0xE0, QByteArray(1, '\x8e') + char(properties.size()) + properties));
                ::usleep(50 * 1000);
                return;
            }
        } else if (type == 3) {
            countPublish();
        } else if (type == 14) {
            return;
        }
    }
}

void FakeBroker::flood(int socket, bool mqtt5)
{
    const QByteArray payload(flood_bytes_, 'x');
    for (int i = 0; i < flood_count_ && !stopping_; ++i) {
        // Packet identifiers run from 1 to 65535 and wrap round to 1, since MQTT forbids 0: i =
        // 65534 gives 65535, i = 65535 gives 1.
        const quint16 id = quint16(i % 65535 + 1);
        QByteArray body;
        body += char(flood_topic_.size() >> 8);
        body += char(flood_topic_.size() & 0xFF);
        body += flood_topic_;
        body += char(id >> 8);
        body += char(id & 0xFF);
        if (mqtt5)
            body += '\0';
        body += payload;
        // 0x34 is PUBLISH with QoS 2, which is why the body carries a packet identifier after the
        // topic.
        if (!writeAll(socket, packet(0x34, body)))
            return;
    }
    // Then nothing more: the PUBRELs never come.
    char byte;
    // Reads and discards the client's answers, which keeps the connection open until the client
    // closes it or the test stops.
    while (!stopping_ && readExactly(socket, &byte, 1, stopping_)) {
    }
}
