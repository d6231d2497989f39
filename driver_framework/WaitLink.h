#ifndef WAITLINK_H
#define WAITLINK_H

#include <QtGlobal>

class DrvEthernet;
class DrvSerial;
class QIODevice;

// The link as the driver's waits see it: the reply wait and the late-reply
// guard touch the link through these operations only, so that where and how
// they are carried out is decided in one place.
class WaitLink
{
public:
    // The active link: the serial one if there is one, else the TCP one; any may be null.
    WaitLink(QIODevice *device, DrvSerial *serial, DrvEthernet *ethernet);

    // The descriptor to block on for input; -1 when there is none.
    qintptr descriptor() const;
    // The bytes that have arrived, taking in what the descriptor holds.
    qint64 bytesAvailable() const;
    // No byte can arrive any more: the TCP peer closed the connection, the
    // serial line hung up, or the link is closed. What has arrived stays readable.
    bool deliversNoMore() const;
    // Reads what has arrived and drops it; how many bytes that were.
    qint64 discardInput();

private:
    QIODevice *device_;
    DrvSerial *serial_;
    DrvEthernet *ethernet_;
};

#endif // WAITLINK_H
