// The gateway against brokers that misbehave on purpose (FakeBroker: one
// that drops every connection right after CONNACK, one that never
// acknowledges, one that floods QoS 2 messages and never releases them, one
// that speaks MQTT 3.1.1 only) and a broker name that never resolves.
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

#include "FakeBroker.h"
#include "GatewayRig.h"
#include "ProcessMemory.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;
constexpr qint64 kMiB = 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif

// links links of tags tags each (D0, D1, ...), every one polled each poll_ms.
QString linksBody(int links, int tags, int poll_ms)
{
    QString text = QStringLiteral("topic_prefix: plant\nstats_every_ms: 1000\nlinks:\n");
    for (int link = 0; link < links; ++link) {
        text += QStringLiteral("  - name: line%1\n    tcp: 127.0.0.1:{port%2}\n    tags:\n").arg(link + 1).arg(link);
        for (int tag = 0; tag < tags; ++tag)
            text += QStringLiteral("      - {name: t%1, device: D, number: %1, poll_ms: %2, writable: true}\n")
                        .arg(tag).arg(poll_ms);
    }
    return text;
}

// The configuration: broker (a block's inner keys) and body, the emulators' ports filled in.
QString writeConfig(GatewayRig &rig, const QTemporaryDir &dir, const QString &broker, QString body, int links)
{
    for (int link = 0; link < links; ++link)
        body.replace(QStringLiteral("{port%1}").arg(link), QString::number(rig.emulatorPort(link)));
    return GatewayProcess::writeConfig(dir, QStringLiteral("gateway.yaml"),
                                       QStringLiteral("broker: {%1}\n").arg(broker) + body);
}

bool waitUntil(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return done();
        QTest::qWait(50);
    }
    return true;
}

int secondsFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}
} // namespace

class TestGatewayHostile : public QObject
{
    Q_OBJECT

private slots:
    void reconnectStorm();
    void neverAcknowledged();
    void onceNeedsEveryAcknowledgement();
    void speaksMqtt5ThenFallsBack();
    void qos2Flood();
    void brokersReasonLogged();
    void nameNeverResolves();
};

// A broker that drops every connection 10 ms after its CONNACK, 8 links of
// 1024 tags: memory stays flat, the attempts back off, the log stays short.
// VIGORVH_STORM_S sets how long (the long form runs two minutes).
void TestGatewayHostile::reconnectStorm()
{
    const int run_s = secondsFromEnvironment("VIGORVH_STORM_S", 30);
    constexpr int kLinks = 8;
    GatewayRig rig;
    for (int link = 0; link < kLinks; ++link)
        QVERIFY(rig.startEmulator());
    FakeBroker broker(FakeBroker::CloseAfterConnack);
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: 127.0.0.1, port: %1").arg(broker.port()),
                                       linksBody(kLinks, 1024, 1000), kLinks);
    GatewayProcess gateway({config});
    QVERIFY(gateway.started());
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(10000);
    const qint64 settled = gateway.memoryBytes("VmRSS");
    QVERIFY(settled > 0);
    QTest::qWait(int(run_s * 1000 - clock.elapsed()));
    const qint64 end = gateway.memoryBytes("VmRSS");
    const QList<FakeBroker::Connect> connects = broker.connects();
    gateway.signal(SIGTERM);
    const GatewayProcess::Result result = gateway.finish(kWaitMs);
    QCOMPARE(result.exit_code, 0);

    QString times;
    for (const FakeBroker::Connect &connect : connects)
        times += QStringLiteral(" %1").arg(connect.at_ms);
    qInfo("%d connections in %d s at (ms):%s; resident %lld MiB after 10 s, %lld MiB at the end", int(connects.size()),
          run_s, qPrintable(times), settled / kMiB, end / kMiB);
    if (ProcessMemory::kResidentTellsLeaks)
        QVERIFY2(end - settled < 20 * kMiB, qPrintable(QStringLiteral("grew by %1 MiB").arg((end - settled) / kMiB)));
    // Each connection that ends within 30 s makes the next wait half as long
    // again: about 11 connections in the first 30 s, where a fixed 0.25 s
    // would have made a hundred; then a few a minute.
    QVERIFY2(connects.size() >= 5, qPrintable(times));
    QVERIFY2(connects.size() <= 16 + (run_s - 30) / 15, qPrintable(times));
    const int last = int(connects.size()) - 1;
    QVERIFY2(connects.at(last).at_ms - connects.at(last - 1).at_ms >= 4000, qPrintable(times));
    if (run_s >= 120) {
        int last_minute = 0;
        for (const FakeBroker::Connect &connect : connects)
            last_minute += connect.at_ms >= (run_s - 60) * 1000 ? 1 : 0;
        QVERIFY2(last_minute <= 4, qPrintable(times));
    }
    // A line when connected, one when dropped; nothing else repeats.
    const QStringList lines = result.errLines();
    QVERIFY2(lines.size() <= 2 * connects.size() + 2 * kLinks + 4, result.err.right(2000).constData());
    QVERIFY2(result.err.contains("broker: 127.0.0.1:" + QByteArray::number(broker.port())
                                 + ": the connection was lost"),
             result.err.right(2000).constData());
}

// A broker that never acknowledges anything: the gateway hands it no more
// than its window, and the keep-alive ends the connection, said in words.
void TestGatewayHostile::neverAcknowledged()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    FakeBroker broker(FakeBroker::NeverAcknowledge);
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: 127.0.0.1, port: %1, keepalive_s: 5").arg(broker.port()),
                                       linksBody(1, 200, 100), 1);
    GatewayProcess gateway({config});
    QVERIFY(gateway.started());
    QVERIFY2(gateway.waitForLog(QStringLiteral("broker: 127.0.0.1:%1: no answer from the broker within the keep-alive "
                                               "time (5 s); trying again in ").arg(broker.port()), kWaitMs),
             gateway.standardError().constData());
    const QList<FakeBroker::Connect> connects = broker.connects();
    QVERIFY(!connects.isEmpty());
    QVERIFY2(connects.first().publishes > 0 && connects.first().publishes <= 64,
             qPrintable(QString::number(connects.first().publishes)));
    gateway.signal(SIGTERM);
    const GatewayProcess::Result result = gateway.finish(kWaitMs);
    QCOMPARE(result.exit_code, 0);
    QVERIFY(!result.err.contains("Unknown error"));
}

// --once against a broker that never acknowledges: a failure, said as
// such, with a client id of its own beside the configured one.
void TestGatewayHostile::onceNeedsEveryAcknowledgement()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    FakeBroker broker(FakeBroker::NeverAcknowledge);
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: 127.0.0.1, port: %1, client_id: plant-gw").arg(broker.port()),
                                       linksBody(1, 3, 1000), 1);
    GatewayProcess gateway({config, QStringLiteral("--once")});
    QVERIFY(gateway.started());
    const GatewayProcess::Result result = gateway.finish(kWaitMs);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 3);
    QVERIFY2(result.errLines().filter(QRegularExpression(QStringLiteral("^vigorvh-gateway: error: broker: [0-9]+ publications "
                                                                        "not acknowledged$"))).size() == 1,
             result.err.constData());
    const QList<FakeBroker::Connect> connects = broker.connects();
    QVERIFY(!connects.isEmpty());
    QVERIFY2(connects.first().client_id.startsWith(QLatin1String("plant-gw-once-")), qPrintable(connects.first().client_id));
}

// MQTT 5 first, with the gateway's limits for what comes in; a broker that
// speaks 3.1.1 only gets 3.1.1, and keeps it. The default client id is the
// process's own.
void TestGatewayHostile::speaksMqtt5ThenFallsBack()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    FakeBroker broker(FakeBroker::Mqtt311Only);
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: 127.0.0.1, port: %1").arg(broker.port()),
                                       linksBody(1, 3, 1000), 1);
    GatewayProcess gateway({config});
    QVERIFY(gateway.started());
    QVERIFY(waitUntil([&broker] { return broker.connects().size() >= 2; }, kWaitMs));
    QVERIFY(gateway.waitForLog(QStringLiteral("broker: connected to 127.0.0.1:%1").arg(broker.port()), kWaitMs));
    QTest::qWait(1000);
    const QList<FakeBroker::Connect> connects = broker.connects();
    QCOMPARE(connects.size(), 2);
    QCOMPARE(connects.at(0).protocol, 5);
    QCOMPARE(connects.at(0).receive_maximum, 16);
    QCOMPARE(connects.at(0).maximum_packet, qint64(256 * 1024));
    QCOMPARE(connects.at(1).protocol, 4);
    QVERIFY(connects.at(1).client_id.startsWith(QLatin1String("vigorvh-gateway-")));
    QVERIFY(connects.at(1).client_id.endsWith(QStringLiteral("-%1").arg(gateway.pid())));
    gateway.signal(SIGTERM);
    const GatewayProcess::Result result = gateway.finish(kWaitMs);
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(result.err.contains(QStringLiteral("broker: 127.0.0.1:%1: the broker does not speak MQTT 5 (MQTT 3.1.1 "
                                                "from now on); trying again in 250 ms").arg(broker.port()).toUtf8()),
             result.err.constData());
}

// 3,000 QoS 2 messages of 200 KB that are never released: what the gateway
// holds stays within what README states.
void TestGatewayHostile::qos2Flood()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    FakeBroker broker(FakeBroker::Qos2Flood);
    broker.setFlood(3000, 200 * 1000, QStringLiteral("plant/line1/t0/set"));
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: 127.0.0.1, port: %1").arg(broker.port()),
                                       linksBody(1, 3, 1000), 1);
    GatewayProcess gateway({config});
    QVERIFY(gateway.started());
    QVERIFY(gateway.waitForLog(QStringLiteral("broker: connected to"), kWaitMs));
    QVERIFY(gateway.waitForLog(QStringLiteral("broker: 127.0.0.1:%1: ").arg(broker.port()), kWaitMs));
    const qint64 peak = gateway.memoryBytes("VmHWM");
    qInfo("peak resident %lld MiB, %s", peak / kMiB, gateway.standardError().constData());
    if (ProcessMemory::kResidentTellsLeaks)
        QVERIFY2(peak < 64 * kMiB, qPrintable(QString::number(peak / kMiB)));
    gateway.signal(SIGTERM);
    QCOMPARE(gateway.finish(kWaitMs).exit_code, 0);
}

// The reason an MQTT 5 broker gives for ending the connection goes into the
// log line, in words.
void TestGatewayHostile::brokersReasonLogged()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    FakeBroker broker(FakeBroker::TakesSessionOver);
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: 127.0.0.1, port: %1").arg(broker.port()),
                                       linksBody(1, 1, 1000), 1);
    GatewayProcess gateway({config});
    QVERIFY(gateway.started());
    QVERIFY2(gateway.waitForLog(QStringLiteral("broker: 127.0.0.1:%1: session taken over by another client with the same "
                                               "client id; trying again in 250 ms").arg(broker.port()), kWaitMs),
             gateway.standardError().constData());
    gateway.signal(SIGTERM);
    QCOMPARE(gateway.finish(kWaitMs).exit_code, 0);
}

// A broker name whose lookup never returns: polling goes on, SIGTERM ends
// the gateway at once.
void TestGatewayHostile::nameNeverResolves()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    QTemporaryDir dir;
    const QString config = writeConfig(rig, dir, QStringLiteral("host: broker.never-answers.test, port: 1883"),
                                       linksBody(1, 1, 100), 1);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VIGORVH_SLOW_RESOLVER_FILE));
    // The sanitizers' run time need not come first for this.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    GatewayProcess gateway({config}, environment);
    QVERIFY(gateway.started());
    QVERIFY(gateway.waitForLog(QStringLiteral("line1: online"), kWaitMs));
    const int before = rig.requests(0, "51").size();
    QTest::qWait(3000);
    const int polls = rig.requests(0, "51").size() - before;
    QVERIFY2(polls >= 15 / kSlowdown, qPrintable(QString::number(polls)));   // 30 at 100 ms
    QElapsedTimer stopping;
    stopping.start();
    gateway.signal(SIGTERM);
    const GatewayProcess::Result result = gateway.finish(kWaitMs);
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(stopping.elapsed() < 1000 * kSlowdown, qPrintable(QString::number(stopping.elapsed())));
}

QTEST_GUILESS_MAIN(TestGatewayHostile)
#include "tst_gateway_hostile.moc"
