#ifndef BENCH_LINETIMING_H
#define BENCH_LINETIMING_H

#include <QString>
#include <QVector>

#include "BenchEmulator.h"

// The driver's reply-wait timing for one kind of link, as its rules set it:
// before looking at the input the driver sleeps length x char_time + settle
// milliseconds, truncated, once for the request and once for the reply.
struct LineTiming
{
    QString key;
    QString title;
    float char_time = 1.0f;   // as the driver stores it (seconds or milliseconds)
    int settle = 2;           // character_3_5_, ms
    bool sleeps = true;       // false: the length-driven wait, which sleeps for nothing

    // The serial timing the driver sets for itself at construction.
    static LineTiming serialConstructed(qint32 baud);
    // The millisecond timing after SigUpdateDrvSerial.
    static LineTiming serialUpdated(qint32 baud);
    // A TCP link keeps the defaults.
    static LineTiming tcp();
    // The wait a host asks for with the link parameter reply_wait = length.
    static LineTiming lengthDriven();

    int initialWaitMs(int length) const;
    // The two initial sleeps of every exchange, in milliseconds.
    double prescribedMs(const QVector<Exchange> &exchanges) const;
    // When a driver whose sleeps took exactly their prescribed time and
    // nothing else took any would see each reply complete, on a line of
    // character_ms per character: after the initial sleeps, or at the first
    // poll (every settle ms) after the reply's last character. Without
    // sleeps: when the last character is in.
    double exactSleepsMs(const QVector<Exchange> &exchanges, double character_ms) const;
};

// Bits of one 8N1 character, and the line time of the characters exchanged.
constexpr int kBitsPerCharacter = 10;
double characterMs(qint32 baud);
int charactersOf(const QVector<Exchange> &exchanges);

#endif // BENCH_LINETIMING_H
