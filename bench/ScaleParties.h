#ifndef BENCH_SCALEPARTIES_H
#define BENCH_SCALEPARTIES_H

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>

#include "ScaleLoad.h"

// The PLCs of a scale run, one process a link: the emulator for the
// gateway, the libmodbus server for Node-RED. The bench changes their memory
// over connections of its own.
class ScaleFarEnds
{
public:
    virtual ~ScaleFarEnds() = default;
    virtual bool start(int links, int registers, QString *error) = 0;
    virtual quint16 port(int link) const = 0;
    virtual QList<qint64> pids() const = 0;
    // Writes values into the registers (D words) from first on of one link's PLC.
    virtual bool write(int link, int first, const QVector<int> &values) = 0;
};

// The program under test, as a process that polls the far ends and
// publishes to the broker, with counters of its own on a topic of its own.
class ScaleContestant
{
public:
    virtual ~ScaleContestant() = default;
    virtual QString name() const = 0;       // "gateway", "Node-RED"
    virtual bool start(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker, QString *error) = 0;
    virtual qint64 pid() const = 0;
    virtual QString topic(int link, int tag) const = 0;
    virtual QString setTopic(int link, int tag) const = 0;     // empty: it takes no writes
    virtual QString resultTopic(int link, int tag) const = 0;
    virtual QString countersTopic() const = 0;
    // From one message on the counters topic.
    virtual double tagReads(const QJsonObject &counters) const = 0;
    virtual double published(const QJsonObject &counters) const = 0;
    // Every tag has been read once (the start-up is over).
    virtual bool allRead(const QJsonObject &counters, const ScaleLoad &load) const = 0;
    // The value a message on a tag's topic carries.
    virtual bool value(const QByteArray &payload, int *value) const = 0;
    virtual QJsonObject versions() const = 0;
    virtual void stop() = 0;
};

#endif // BENCH_SCALEPARTIES_H
