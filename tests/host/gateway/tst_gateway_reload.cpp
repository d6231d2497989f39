// SIGHUP: the configuration read again. What did not change keeps polling
// (the link is not even reopened), changed links are rebuilt, removed ones
// say "stopped" and their tags' retained topics are cleared, new ones start;
// a file with mistakes changes nothing and says each mistake once.
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

// Two links made one changed (a tag more), one gone and one new (line3, on
// line2's PLC).
QString changedLinks()
{
    // Each replace() does nothing when its pattern is missing from twoLinks(), so a change of
    // wording there shows up only later, as wrong counts in the reload line that
    // linksChangedAddedRemoved() waits for.
    QString text = GatewayRig::twoLinks();
    text.replace(QStringLiteral("writable: true}\n"),
                 QStringLiteral("writable: true}\n      - {name: d, device: D, number: 102}\n"));
    // Links are matched by name: with line2 renamed to line3, the reload reports one link removed
    // and one added, not one changed.
    text.replace(QStringLiteral("name: line2"), QStringLiteral("name: line3"));
    // The tag gets a new name along with its link, so the test can tell the value of the new topic
    // plant/line3/e from the retained one of plant/line2/c.
    text.replace(QStringLiteral("{name: c,"), QStringLiteral("{name: e,"));
    return text;
}

// The broker, one emulator, the probe and the gateway on GatewayRig::oneLink(),
// its first value in; the configuration's path.
QString startOneLink(GatewayRig &rig)
{
    // QVERIFY returns without a value and can't be used in a function that returns a QString, so a
    // failure comes back as an empty path. Callers have to check for it before they go on.
    if (!rig.startBroker() || !rig.startEmulator() || !rig.connectProbe())
        return QString();
    const QString config = rig.writeConfig(GatewayRig::oneLink());
    // Waiting for a good value also keeps the tests from signalling too early: a process that does
    // not handle SIGHUP yet is ended by it.
    if (!rig.startGateway(config)
        || !rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("status"), QStringLiteral("Status_Ok")))
        return QString();
    return config;
}
} // namespace

// Qt Test runs the private slots one after another, each with a GatewayRig of its own, so no
// broker, trace or configuration carries over between them. Q_OBJECT in a .cpp file is why the
// .moc is included at the end.
class TestGatewayReload : public QObject
{
    Q_OBJECT

private slots:
    void unchangedKeepsPolling();
    void anyKeyChangesALink();
    void linksChangedAddedRemoved();
    void mistakesKeepTheRunningConfiguration();
    void brokerChangeReconnects();
    void sparkplugAllowsStatsOnly();
};

void TestGatewayReload::unchangedKeepsPolling()
{
    GatewayRig rig;
    const QString config = startOneLink(rig);
    QVERIFY(!config.isEmpty());
    // About five polls at 100 ms before the signal, and as many after it.
    QTest::qWait(500);
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("info: reload: 1 links unchanged, 0 changed, 0 added, 0 removed\n"),
                                     kWaitMs));
    QTest::qWait(500);
    QCOMPARE(rig.stopGateway(), 0);
    // One connection all along, polled before and after.
    QCOMPARE(rig.traceTimes(0, QStringLiteral("open")).size(), 1);
    const QList<double> polls = rig.traceTimes(0, QStringLiteral("req"));
    // Two waits of 500 ms at 100 ms a poll give about ten requests; asking for five leaves room
    // for a slow machine.
    QVERIFY(polls.size() >= 5);
    double widest_s = 0;
    // Starts at 1 because each poll is compared with the one before it. The widest gap is only
    // logged, not checked, as it depends on the load of the machine.
    for (int i = 1; i < polls.size(); ++i)
        widest_s = qMax(widest_s, polls.at(i) - polls.at(i - 1));
    qInfo("longest gap between two polls of a 100 ms tag across the reload: %.0f ms", widest_s * 1000);
}

void TestGatewayReload::anyKeyChangesALink()
{
    GatewayRig rig;
    const QString config = startOneLink(rig);
    QVERIFY(!config.isEmpty());
    // A unit alters what is published, not how the tag is polled, and still the link has to count
    // as changed.
    rig.writeConfig(GatewayRig::oneLink().replace(QStringLiteral("poll_ms: 100}"), QStringLiteral("poll_ms: 100, unit: rpm}")));
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("info: reload: 0 links unchanged, 1 changed, 0 added, 0 removed\n"),
                                     kWaitMs));
    // No start index is needed here: the first configuration gives the tag no such unit, so a
    // match can only come from after the reload.
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("unit"), QStringLiteral("rpm")));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayReload::linksChangedAddedRemoved()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0100020003000400")}));
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0700")}));
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::twoLinks())));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/c"), QStringLiteral("value"), 7));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("value"), 1));
    // Messages up to here are skipped by the waits that pass this index. Without it, the wait for
    // plant/line1/a with value 1 would be met by the message from before the reload.
    const int from = rig.probe().messages().size();
    rig.writeConfig(changedLinks());
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("info: reload: 0 links unchanged, 1 changed, 1 added, 1 removed\n"),
                                     kWaitMs));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/$state"), QStringLiteral("state"), QStringLiteral("stopped"),
                            nullptr, from));
    MqttProbe::Message cleared;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line2/c"), &cleared, kWaitMs));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/d"), QStringLiteral("value"), 3, nullptr, from));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line3/e"), QStringLiteral("value"), 7, nullptr, from));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("value"), 1, nullptr, from));
    // Set messages reach the new link's tags.
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/run/set"), "1"));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/run/result"), QStringLiteral("status"),
                            QStringLiteral("Status_Ok"), nullptr, from));

    // A subscriber that comes now finds line2's state, but no value of its tag.
    MqttProbe later;
    QVERIFY(later.connect(rig.broker().port(), QStringLiteral("plant/#")));
    MqttProbe::Message seen;
    QVERIFY(later.waitFor(QStringLiteral("plant/line3/e"), &seen, kWaitMs));
    QVERIFY(later.waitFor(QStringLiteral("plant/line2/$state"), &seen, kWaitMs, "stopped"));
    // Absence can only be checked for a limited time. By now two other retained topics have
    // reached this subscriber, so its subscription is known to deliver.
    QVERIFY(!later.waitFor(QStringLiteral("plant/line2/c"), &seen, 300));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayReload::mistakesKeepTheRunningConfiguration()
{
    GatewayRig rig;
    const QString config = startOneLink(rig);
    QVERIFY(!config.isEmpty());
    // Two mistakes: two lines, and nothing else changes.
    rig.writeConfig(GatewayRig::oneLink().replace(QStringLiteral("device: D,"), QStringLiteral("device: Q,"))
                    + QStringLiteral("stats_every_ms: 5\n"));
    rig.gateway().signal(SIGHUP);
    // Ends at the colon after the path, so the same text matches the line of either mistake.
    const QString refused = QStringLiteral("vigorvh-gateway: error: reload refused, the running configuration stays: %1:").arg(config);
    QVERIFY(rig.gateway().waitForLog(refused, kWaitMs));
    // Leaves time for the second line, as the wait above returns at the first.
    QTest::qWait(300);
    const int polls = rig.traceTimes(0, QStringLiteral("req")).size();
    QTest::qWait(500);
    // Compares with a count taken after the refusal, so the new requests show that the old
    // configuration still polls.
    QVERIFY(rig.traceTimes(0, QStringLiteral("req")).size() > polls);
    QCOMPARE(rig.stopGateway(), 0);
    const QStringList lines = rig.gateway().finish().errLines();
    QCOMPARE(lines.filter(refused).size(), 2);
    // A reload that went through logs "reload: " with its counts; the refusals say "reload
    // refused" and don't match.
    QVERIFY(lines.filter(QStringLiteral("reload: ")).isEmpty());
    QCOMPARE(rig.traceTimes(0, QStringLiteral("open")).size(), 1);
}

void TestGatewayReload::brokerChangeReconnects()
{
    GatewayRig rig;
    const QString config = startOneLink(rig);
    QVERIFY(!config.isEmpty());
    QFile file(config);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll()).replace(QStringLiteral("client_id: test-gateway"),
                                                                  QStringLiteral("client_id: test-gateway-2"));
    // A QFile that is still open can't be opened again, so it is closed between reading and
    // writing.
    file.close();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    // Has to come before the signal: closing flushes the buffered text, and the gateway could
    // otherwise read an empty or partial file.
    file.close();
    const int from = rig.probe().messages().size();
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("reload: 1 links unchanged, 0 changed, 0 added, 0 removed; "
                                                    "connecting to the broker anew"), kWaitMs));
    // The old connection ends cleanly, the new one publishes everything again.
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/a"), QStringLiteral("status"), QStringLiteral("Status_Ok"),
                            nullptr, from));
    MqttProbe::Message online;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/$gateway"), &online, kWaitMs, "online", from));
    // The full stop and the spaces matter: "test-gateway-2 disconnected." would not match, so this
    // is the old client's clean end.
    QVERIFY2(rig.broker().log().contains(QLatin1String("Client test-gateway disconnected.")), qPrintable(rig.broker().log()));
    QCOMPARE(rig.stopGateway(), 0);
    // One connection from the start and one from the reload.
    QCOMPARE(rig.gateway().finish().errLines().filter(QStringLiteral("info: broker: connected")).size(), 2);
    // The PLC link was opened once only: a new broker connection leaves the polling side alone.
    QCOMPARE(rig.traceTimes(0, QStringLiteral("open")).size(), 1);
}

void TestGatewayReload::sparkplugAllowsStatsOnly()
{
    // The Sparkplug births and aliases describe the links of the start.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    const QString sparkplug = QStringLiteral("sparkplug: {group_id: plants, edge_node_id: gw1}\n");
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::oneLink() + sparkplug)));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("line1: online"), kWaitMs));
    // Only the polling interval differs from the running configuration, which is enough to have
    // the whole reload refused.
    rig.writeConfig(GatewayRig::oneLink().replace(QStringLiteral("poll_ms: 100"), QStringLiteral("poll_ms: 200")) + sparkplug);
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("error: reload refused, the running configuration stays: with "
                                                    "sparkplug on, a reload changes stats_every_ms only; restart the "
                                                    "gateway for the rest\n"), kWaitMs));
    // Goes back to the 100 ms of the start, so against the running configuration, not the refused
    // file, only stats_every_ms is new.
    rig.writeConfig(GatewayRig::oneLink() + sparkplug + QStringLiteral("stats_every_ms: 2000\n"));
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("reload: 1 links unchanged, 0 changed, 0 added, 0 removed\n"),
                                     kWaitMs));
    QCOMPARE(rig.stopGateway(), 0);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestGatewayReload)
#include "tst_gateway_reload.moc"
