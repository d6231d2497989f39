#ifndef CORELINK_H
#define CORELINK_H

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "HostRecords.h"
#include "ResponseLog.h"
#include "ScriptedPeer.h"

class DrvEthernet;
class DrvInterface;
class DrvSerial;
class QIODevice;
class TrivialDriver;

// Responses in a form that QCOMPARE shows readably, one line each:
// "unit link Status_Ok 6f6b2e2e", or "pass-through Command_Timeout " for a pass-through.
QStringList describe(const QList<Response> &got);
// The line of describe() for a response to unit's request on link "link".
QString response(int status, const QByteArray &ba, const QString &unit = QStringLiteral("unit"));
// The line of describe() for a pass-through response.
QString passThrough(int status, const QByteArray &ba);

// A TrivialDriver on a real link to a scripted peer: a TCP connection to
// 127.0.0.1 or a pseudo-terminal opened as a serial port at 9600 8N1. The
// driver lives in the test thread, so a request runs inside the emit.
class CoreLink
{
public:
    explicit CoreLink(ScriptedPeer::Kind kind, int recv_timeout_ms = 150);
    ~CoreLink();
    CoreLink(const CoreLink &) = delete;
    CoreLink &operator=(const CoreLink &) = delete;

    bool isValid() const { return valid_; }
    ScriptedPeer &peer() { return peer_; }
    TrivialDriver &driver() { return *driver_; }
    QIODevice *link() const;

    // Emits a read (or write of ba) of 2 elements of device from 10 at station 1
    // and returns the responses it produced.
    QList<Response> read(const QString &unit = QStringLiteral("unit"),
                         const QString &device = QStringLiteral("D"));
    QList<Response> write(const QByteArray &ba, const QString &unit = QStringLiteral("unit"),
                          const QString &device = QStringLiteral("D"));
    // Calls TransparentSend and returns the responses it produced.
    QList<Response> transparent(const QByteArray &bytes);

    // Puts bytes on the line unasked and gives them time to arrive.
    void leaveStale(const QByteArray &bytes);
    // The frame the driver sends for read() or write(ba) of device.
    static QByteArray requestFrame(const QByteArray &ba = QByteArray(),
                                   const QString &device = QStringLiteral("D"));
    static QSharedPointer<AddrData> address(const QString &device);

private:
    QList<Response> collect(const std::function<void()> &request);

    ScriptedPeer peer_;
    std::unique_ptr<DrvEthernet> ethernet_;
    std::unique_ptr<DrvSerial> serial_;
    std::unique_ptr<TrivialDriver> driver_;
    bool valid_ = false;
};

// A scripted answer of the peer.
ScriptedPeer::Reply answer(const QByteArray &bytes, int delay_ms = 0, int split_at = -1,
                           int gap_ms = 0);
// Calls rows(tag, kind) for the TCP link ("tcp") and the pseudo-terminal ("pty").
void forEachKind(const std::function<void(const char *, int)> &rows);
// A test data table with the single column "kind" and a row for each link kind.
void kindTable();
// The 256 byte values in ascending order.
QByteArray everyByteValue();

// Splits what the peer receives into driver frames (STX ... ETX + 2) and,
// for anything else, takes all bytes received so far as one request.
int frameOrRaw(const QByteArray &buffer);

#endif // CORELINK_H
