#ifndef RAWLINK_H
#define RAWLINK_H

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// A plain byte stream to the emulator, as a driver would see it: a TCP
// connection or a serial device opened in raw mode. Every received byte is
// stamped with its arrival time, so that tests can measure gaps and pacing.
class RawLink
{
public:
    RawLink() = default;
    ~RawLink();
    RawLink(const RawLink &) = delete;
    RawLink &operator=(const RawLink &) = delete;

    bool connectTcp(quint16 port);
    bool openSerial(const QString &path);
    // "tcp" with the port the emulator printed, or "pty" with its path.
    bool open(const QString &transport, const QString &where);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // Writes all bytes; remembers when the write ended.
    bool send(const QByteArray &bytes);
    // Reads until count bytes are in or timeout_ms passed.
    QByteArray receive(int count, int timeout_ms = 2000);
    // Reads until no byte came for quiet_ms, at most timeout_ms in all.
    QByteArray receiveUntilQuiet(int quiet_ms, int timeout_ms = 3000);
    // One request, its reply of reply_length bytes.
    QByteArray exchange(const QByteArray &request, int reply_length, int timeout_ms = 2000);
    // True when the far end closed the connection within timeout_ms.
    bool closedByPeer(int timeout_ms);

    // Arrival times (ms after the last send) of the bytes of the last receive.
    QVector<double> arrivalsMs() const { return arrivals_ms_; }

private:
    bool readSome(int wait_ms, QByteArray *into);

    int fd_ = -1;
    qint64 sent_ns_ = 0;
    bool at_end_ = false;
    QVector<double> arrivals_ms_;
};

#endif // RAWLINK_H
