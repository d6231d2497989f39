#ifndef BENCH_BENCHREQUEST_H
#define BENCH_BENCHREQUEST_H

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include "HostRecords.h"

class DrvInterface;

// One request as a host emits it: a read or a write of a device range.
struct BenchRequest
{
    QString key;      // short name in figure ids, e.g. "read16"
    QString title;    // e.g. "read 16 words"
    bool write = false;   // a write (SigSetValuesByteArray), else a read
    QString device;
    int address = 0;
    int count = 0;
    int length = 0;   // the host's element range (the simulation serves this many bytes)
    QByteArray data;  // values of a write

    QSharedPointer<AddrData> record() const;
    // Emits the request on the driver object from the calling thread.
    void emitOn(DrvInterface *driver, const QSharedPointer<AddrData> &record) const;

    static BenchRequest readWords(int count);
    // Six bits of M from bit 5: not whole bytes, so it is widened to a read
    // of bytes 0-1 and a write of them back.
    static BenchRequest widenedBitWrite();
    // The frames the line figures measure.
    static QList<BenchRequest> lineSet();
};

#endif // BENCH_BENCHREQUEST_H
