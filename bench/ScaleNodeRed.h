#ifndef BENCH_SCALENODERED_H
#define BENCH_SCALENODERED_H

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "ScaleParties.h"

// The libmodbus servers of a scale run, one a link, each holding the load's
// registers (all 0 at first), with a libmodbus client of the bench's own to each.
class ModbusFarEnds : public ScaleFarEnds
{
public:
    explicit ModbusFarEnds(const QString &program);
    ~ModbusFarEnds() override;

    bool start(int links, int registers, QString *error) override;
    quint16 port(int link) const override { return ports_.at(link); }
    QList<qint64> pids() const override;
    bool write(int link, int first, const QVector<int> &values) override;

private:
    QString program_;
    std::vector<std::unique_ptr<QProcess>> servers_;
    QList<quint16> ports_;
    std::vector<void *> clients_;   // modbus_t
};

// Node-RED with node-red-contrib-modbus, as its users would set it up for
// the same plant (the flow is described in bench/README.md): per link a
// Modbus client, reads of 125 holding registers (the most one request
// carries) at the load's period, a function that publishes each register
// that changed to its own topic (QoS 1, retained), and set topics written
// back with a Modbus write; its counters are the flow's own, every second.
class NodeRedContestant : public ScaleContestant
{
public:
    // dir: where bench/run installed Node-RED (node_modules inside).
    explicit NodeRedContestant(const QString &dir);
    ~NodeRedContestant() override;

    QString name() const override { return QStringLiteral("Node-RED"); }
    bool start(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker, QString *error) override;
    qint64 pid() const override { return process_.processId(); }
    QString topic(int link, int tag) const override;
    QString setTopic(int link, int tag) const override;
    QString resultTopic(int link, int tag) const override;
    QString countersTopic() const override { return QStringLiteral("bench/$nodered/stats"); }
    double tagReads(const QJsonObject &counters) const override;
    double published(const QJsonObject &counters) const override;
    bool allRead(const QJsonObject &counters, const ScaleLoad &load) const override;
    bool value(const QByteArray &payload, int *value) const override;
    QJsonObject versions() const override;
    void stop() override;
    // The end of Node-RED's own log, for a run that failed.
    QByteArray logTail() const;

    // The flow of a load, as Node-RED's flow file.
    static QByteArray flow(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker);

private:
    QString dir_;
    QTemporaryDir user_dir_;
    QProcess process_;
};

#endif // BENCH_SCALENODERED_H
