/*
 * Provides the PLC side and the gateway side of a scale measurement. EmulatorFarEnds starts one
 * emulator per link and keeps a separate connection to each for writing test values.
 * GatewayContestant writes a configuration that points at those emulators, runs the gateway with
 * it and interprets the gateway's topics, payloads and counters. The far ends must be started
 * first, because their ports go into the configuration. The topic methods must agree with the
 * names that configText() hands out.
 */
#include "ScaleGateway.h"

#include <QFile>
#include <QJsonDocument>

#include <csignal>

#include "BenchEmulator.h"
#include "GatewayProcess.h"
#include "PlcWrites.h"
#include "RawLink.h"

namespace {
constexpr int kStopMs = 20000;
// 86400000 ms is one day.
constexpr int kNeverRepublishMs = 86400000;
} // namespace

EmulatorFarEnds::EmulatorFarEnds(const QString &program) : program_(program) {}

EmulatorFarEnds::~EmulatorFarEnds() = default;

bool EmulatorFarEnds::start(int links, int registers, QString *error)
{
    Q_UNUSED(registers);   // the emulator holds 64 KiB a station
    for (int i = 0; i < links; ++i) {
        // Emulators and writers are filled in step, so the same link number indexes both vectors.
        emulators_.push_back(std::make_unique<BenchEmulator>(
            program_, QStringList{QStringLiteral("--tcp"), QStringLiteral("0")}, BenchEmulator::Untraced));
        if (!emulators_.back()->start(error))
            return false;
        writers_.push_back(std::make_unique<RawLink>());
        if (!writers_.back()->connectTcp(emulators_.back()->port())) {
            *error = QStringLiteral("cannot connect to the emulator on %1").arg(emulators_.back()->port());
            return false;
        }
    }
    return true;
}

quint16 EmulatorFarEnds::port(int link) const
{
    return emulators_.at(size_t(link))->port();
}

QList<qint64> EmulatorFarEnds::pids() const
{
    QList<qint64> pids;
    for (const auto &emulator : emulators_)
        pids.append(emulator->pid());
    return pids;
}

// Goes over the link's own writer connection, not through the gateway; at() throws for a link that
// was not started.
bool EmulatorFarEnds::write(int link, int first, const QVector<int> &values)
{
    return writeDWords(*writers_.at(size_t(link)), first, values);
}

GatewayContestant::GatewayContestant() = default;

GatewayContestant::~GatewayContestant()
{
    stop();
}

// The tag list is written out once, under the first link, as a YAML anchor; later links refer to
// it by alias. The text therefore stays short with many links, and every link has the same tags
// and registers.
QString GatewayContestant::configText(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker)
{
    QString text = QStringLiteral("broker: {host: 127.0.0.1, port: %1, client_id: bench-gateway}\n"
                                  "topic_prefix: bench\npublish_every_ms: %2\nstats_every_ms: 1000\n"
                                  // Like Node-RED's flow, nothing kept on disk for a broker that is away.
                                  "store: false\nlinks:\n")
                       .arg(broker).arg(kNeverRepublishMs);
    for (int link = 0; link < load.links; ++link) {
        text += QStringLiteral("  - name: line%1\n    tcp: 127.0.0.1:%2\n    tags:").arg(link).arg(plcs.port(link));
        if (link > 0) {
            text += QStringLiteral(" *tags\n");
            continue;
        }
        text += QStringLiteral(" &tags\n");
        // Tag n reads register D n, and only the last tag is writable: with 3 tags, t0 and t1 are
        // read-only and t2 takes writes.
        for (int tag = 0; tag < load.tags_per_link; ++tag)
            text += QStringLiteral("      - {name: t%1, device: D, number: %1, poll_ms: %2%3}\n")
                        .arg(tag).arg(load.poll_ms)
                        .arg(QLatin1String(tag == load.tags_per_link - 1 ? ", writable: true" : ""));
    }
    return text;
}

bool GatewayContestant::start(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker, QString *error)
{
    const QString config = GatewayProcess::writeConfig(dir_, QStringLiteral("gateway.yaml"), configText(load, plcs, broker));
    gateway_ = std::make_unique<GatewayProcess>(QStringList{config});
    if (!gateway_->started()) {
        *error = QStringLiteral("cannot start %1").arg(GatewayProcess::program());
        return false;
    }
    return true;
}

// Gives 0 before start(), when there is no process yet.
qint64 GatewayContestant::pid() const
{
    return gateway_ ? gateway_->pid() : 0;
}

// Put together from the configuration: topic_prefix bench, link name line and number, tag name t
// and number, so link 2, tag 5 is bench/line2/t5. A change in configText() must be made here as
// well.
QString GatewayContestant::topic(int link, int tag) const
{
    return QStringLiteral("bench/line%1/t%2").arg(link).arg(tag);
}

QString GatewayContestant::setTopic(int link, int tag) const
{
    return topic(link, tag) + QStringLiteral("/set");
}

QString GatewayContestant::resultTopic(int link, int tag) const
{
    return topic(link, tag) + QStringLiteral("/result");
}

// The counters hold one object per link, and a missing or non-numeric tag_reads adds 0.
double GatewayContestant::tagReads(const QJsonObject &counters) const
{
    double sum = 0;
    const QJsonObject links = counters.value(QLatin1String("links")).toObject();
    for (auto it = links.begin(); it != links.end(); ++it)
        sum += it.value().toObject().value(QLatin1String("tag_reads")).toDouble();
    return sum;
}

double GatewayContestant::published(const QJsonObject &counters) const
{
    return counters.value(QLatin1String("broker")).toObject().value(QLatin1String("published")).toDouble();
}

// Each link has to reach the count by itself: with 4 links of 50 tags, 200 reads in total are not
// enough if one link has only 49. Links still missing from the counters also give false.
bool GatewayContestant::allRead(const QJsonObject &counters, const ScaleLoad &load) const
{
    const QJsonObject links = counters.value(QLatin1String("links")).toObject();
    if (links.size() != load.links)
        return false;
    for (auto it = links.begin(); it != links.end(); ++it) {
        if (it.value().toObject().value(QLatin1String("tag_reads")).toDouble() < load.tags_per_link)
            return false;
    }
    return true;
}

bool GatewayContestant::value(const QByteArray &payload, int *value) const
{
    // Payload that is not a JSON object ends up as an undefined field, so the result is false and
    // *value is -1.
    const QJsonValue field = QJsonDocument::fromJson(payload).object().value(QLatin1String("value"));
    *value = field.toInt(-1);
    return field.isDouble();
}

QJsonObject GatewayContestant::versions() const
{
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--version")}, 10000);
    return {{QStringLiteral("gateway"), QString::fromUtf8(result.out.trimmed())}};
}

// Does nothing if the gateway was never started or has already ended, so the destructor may call
// it again after an explicit stop. SIGTERM asks the gateway to end by itself, and finish() is
// given 20 s for that.
void GatewayContestant::stop()
{
    if (gateway_ && gateway_->isRunning()) {
        gateway_->signal(SIGTERM);
        gateway_->finish(kStopMs);
    }
}
