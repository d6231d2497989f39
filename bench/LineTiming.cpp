/*
 * Works out how long the driver's sleeps and the frames on the line take, given the lengths of the
 * frames. The factories set char_time and settle, initialWaitMs makes one sleep of them, and the
 * other methods add up over the exchanges.
 */
#include "LineTiming.h"

#include <QtGlobal>

#include <cmath>

LineTiming LineTiming::serialConstructed(qint32 baud)
{
    return {QStringLiteral("constructed"), QStringLiteral("timing as constructed"),
            float(double(kBitsPerCharacter) / baud), 1};
}

LineTiming LineTiming::serialUpdated(qint32 baud)
{
    // At 9600 baud t is 1.04 ms and settle int(3.65 + 1) = 4; at 115200 int(1.30) = 1 is raised to
    // 2.
    const double t = 1000.0 * kBitsPerCharacter / baud;
    return {QStringLiteral("updated"), QStringLiteral("after SigUpdateDrvSerial"), float(t),
            qMax(2, int(t * 3.5 + 1.0))};
}

LineTiming LineTiming::tcp()
{
    return {QStringLiteral("tcp"), QStringLiteral("TCP"), 1.0f, 2};
}

LineTiming LineTiming::lengthDriven()
{
    return {QStringLiteral("length"), QStringLiteral("length-driven wait"), 0.0f, 0, false};
}

int LineTiming::initialWaitMs(int length) const
{
    if (!sleeps)
        return 0;
    return int(double(length) * double(char_time) + settle);
}

double LineTiming::prescribedMs(const QVector<Exchange> &exchanges) const
{
    double ms = 0.0;
    for (const Exchange &exchange : exchanges)
        ms += initialWaitMs(exchange.request) + initialWaitMs(exchange.reply);
    return ms;
}

double LineTiming::exactSleepsMs(const QVector<Exchange> &exchanges, double character_ms) const
{
    double ms = 0.0;
    for (const Exchange &exchange : exchanges) {
        const double waits = initialWaitMs(exchange.request) + initialWaitMs(exchange.reply);
        const double wire = (exchange.request + exchange.reply) * character_ms;
        // For 20 characters at 9600 as constructed, wire is 20.83 ms and waits 1 + 1 = 2, so 19
        // polls of 1 ms end at 21 ms. Testing sleeps also avoids dividing by the settle of 0 in
        // lengthDriven().
        const int polls = wire > waits && sleeps ? int(std::ceil((wire - waits) / settle)) : 0;
        if (!sleeps) {
            ms += wire;
            continue;
        }
        ms += waits + double(polls) * settle;
    }
    return ms;
}

double characterMs(qint32 baud)
{
    return 1000.0 * kBitsPerCharacter / baud;
}

int charactersOf(const QVector<Exchange> &exchanges)
{
    int characters = 0;
    for (const Exchange &exchange : exchanges)
        characters += exchange.request + exchange.reply;
    return characters;
}
