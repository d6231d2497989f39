#ifndef BENCH_BARESOCKET_H
#define BENCH_BARESOCKET_H

#include <QByteArray>
#include <QtGlobal>

// A plain blocking TCP client on 127.0.0.1, with nothing of Qt or of a driver
// in the way: what a far end's answer takes by itself.
class BareSocket
{
public:
    BareSocket() = default;
    ~BareSocket();
    BareSocket(const BareSocket &) = delete;
    BareSocket &operator=(const BareSocket &) = delete;

    bool connectTo(quint16 port);
    // Sends request and reads until reply_length bytes are in; false on any failure.
    bool exchange(const QByteArray &request, int reply_length);

private:
    int fd_ = -1;
    QByteArray buffer_;
};

#endif // BENCH_BARESOCKET_H
