#ifndef BENCH_SCALEGATEWAY_H
#define BENCH_SCALEGATEWAY_H

#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ScaleParties.h"

class BenchEmulator;
class GatewayProcess;
class RawLink;

// The emulators of a scale run, untraced, with a connection of the bench's own to each.
class EmulatorFarEnds : public ScaleFarEnds
{
public:
    explicit EmulatorFarEnds(const QString &program);
    ~EmulatorFarEnds() override;

    bool start(int links, int registers, QString *error) override;
    quint16 port(int link) const override;
    QList<qint64> pids() const override;
    bool write(int link, int first, const QVector<int> &values) override;

private:
    QString program_;
    std::vector<std::unique_ptr<BenchEmulator>> emulators_;
    std::vector<std::unique_ptr<RawLink>> writers_;
};

// vigorvh-gateway with one link a PLC, each link's tags D 0 onwards merged
// into as few requests as a frame carries, published on change only; its
// counters are its stats, every second.
class GatewayContestant : public ScaleContestant
{
public:
    GatewayContestant();
    ~GatewayContestant() override;

    QString name() const override { return QStringLiteral("gateway"); }
    bool start(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker, QString *error) override;
    qint64 pid() const override;
    QString topic(int link, int tag) const override;
    QString setTopic(int link, int tag) const override;
    QString resultTopic(int link, int tag) const override;
    QString countersTopic() const override { return QStringLiteral("bench/$gateway/stats"); }
    double tagReads(const QJsonObject &counters) const override;
    double published(const QJsonObject &counters) const override;
    bool allRead(const QJsonObject &counters, const ScaleLoad &load) const override;
    bool value(const QByteArray &payload, int *value) const override;
    QJsonObject versions() const override;
    void stop() override;

    // The configuration of a load (YAML anchors keep it short at 256 links of 1,024 tags).
    static QString configText(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker);

private:
    QTemporaryDir dir_;
    std::unique_ptr<GatewayProcess> gateway_;
};

#endif // BENCH_SCALEGATEWAY_H
