#ifndef FAKEPLC_H
#define FAKEPLC_H

#include <QByteArray>

#include <mutex>

#include "ScriptedPeer.h"

// A VigorVH PLC for the far end of a test link: 8 KiB of byte-addressed
// memory that answers read ("51"), write ("61"), set-bit ("70") and
// reset-bit ("71") frames. Its frame code is its own, written from the wire
// format, so that it checks the driver rather than repeating it.
class FakePlc
{
public:
    static constexpr int kMemoryBytes = 8192;

    FakePlc();

    // The answer to one request frame; usable as a ScriptedPeer responder.
    ScriptedPeer::Reply answer(const QByteArray &request);
    ScriptedPeer::Responder responder();

    QByteArray memory(int address, int size) const;
    void setMemory(int address, const QByteArray &bytes);

    // A reply frame: station, command, error field and the data as hex digits.
    static QByteArray reply(const QByteArray &station, const QByteArray &command,
                            const QByteArray &error, const QByteArray &data = QByteArray());
    // Two upper-case hex digits per byte.
    static QByteArray hex(const QByteArray &bytes);

private:
    QByteArray serve(const QByteArray &station, const QByteArray &command, const QByteArray &fields);

    mutable std::mutex lock_;
    QByteArray memory_;
};

#endif // FAKEPLC_H
