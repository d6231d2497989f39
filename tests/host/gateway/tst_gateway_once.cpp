// vigorvh-gateway --once: every tag polled once and published, then a clean
// end with an exit code that says whether every tag was read.
#include <QJsonObject>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

int messagesOn(const MqttProbe &probe, const QString &topic)
{
    int count = 0;
    for (const MqttProbe::Message &message : probe.messages())
        count += message.topic == topic ? 1 : 0;
    return count;
}
} // namespace

class TestGatewayOnce : public QObject
{
    Q_OBJECT

private slots:
    void pollsEveryTagOnce();
    void linkDownFails();
    void brokerMissingFails();
};

void TestGatewayOnce::pollsEveryTagOnce()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=01000200")}));
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0300")}));
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::twoLinks()), {QStringLiteral("--once")}));
    const GatewayProcess::Result result = rig.gateway().finish(kWaitMs);
    QVERIFY2(!result.err.contains(": Qt: "), result.err.constData());
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 0);
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("value"), 1));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/b"), QStringLiteral("value"), 2));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/run"), QStringLiteral("value"), 0));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/c"), QStringLiteral("value"), 3));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/$state"), QStringLiteral("state"), QStringLiteral("stopped")));
    MqttProbe::Message offline;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/$gateway"), &offline, kWaitMs, "offline"));
    // Once each: one publication a tag, one read a request (a and b share one).
    QCOMPARE(messagesOn(rig.probe(), QStringLiteral("plant/line1/a")), 1);
    QCOMPARE(rig.requests(0, "51").size(), 2);
    QCOMPARE(rig.requests(1, "51").size(), 1);
}

void TestGatewayOnce::linkDownFails()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.emulator(1).stop(SIGTERM));   // line2's PLC is not there
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::twoLinks()), {QStringLiteral("--once")}));
    const GatewayProcess::Result result = rig.gateway().finish(kWaitMs);
    QVERIFY2(!result.err.contains(": Qt: "), result.err.constData());
    QCOMPARE(result.exit_code, 1);
    MqttProbe::Message c;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/c"), QStringLiteral("status"), QStringLiteral("Link_Unavailable"), &c));
    QCOMPARE(c.json().value(QLatin1String("stale")), QJsonValue(true));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    // No retries in a single run: one line for the link that failed.
    QCOMPARE(result.errLines().filter(QStringLiteral("line2: link-down: cannot connect to 127.0.0.1:")).size(), 1);
}

void TestGatewayOnce::brokerMissingFails()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.startEmulator());
    const QString config = rig.writeConfig(GatewayRig::twoLinks());
    rig.broker().stop();
    QVERIFY(rig.startGateway(config, {QStringLiteral("--once")}));
    const GatewayProcess::Result result = rig.gateway().finish(kWaitMs);
    QVERIFY2(!result.err.contains(": Qt: "), result.err.constData());
    QCOMPARE(result.exit_code, 3);
    QVERIFY2(result.errLines().contains(QStringLiteral("vigorvh-gateway: error: broker: not reached within 10 s")),
             result.err.constData());
}

QTEST_GUILESS_MAIN(TestGatewayOnce)
#include "tst_gateway_once.moc"
