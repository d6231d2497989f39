// The gateway as a Sparkplug B edge node, checked by a client written
// elsewhere (Node.js with the published payload codec): births with every
// metric, bdSeq shared by birth and will, seq without gaps over a wrap,
// data with changes only, device death and birth with the link, rebirth on
// command, device commands through the set checks, and the primary host.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"
#include "SparkplugClient.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;
const QString kNode = QStringLiteral("spBv1.0/plants/%1/gw1");
// D100 = 4660, D101 = -5 (s16), D102..D103 = 7 (u32), D104..D105 = 2.5 (float).
const QStringList kMemory{QStringLiteral("--set"), QStringLiteral("1:0x1CC8=3412FBFF0700000000002040")};

QString config(const QString &sparkplug)
{
    return QStringLiteral("topic_prefix: plant\nsparkplug: %1\nlinks:\n"
                          "  - name: line1\n    tcp: 127.0.0.1:{port0}\n    timeout_ms: 300\n    tags:\n"
                          "      - {name: speed, device: D, number: 100, poll_ms: 20, writable: true}\n"
                          "      - {name: temp, device: D, number: 101, format: s16, poll_ms: 20}\n"
                          "      - {name: count, device: D, number: 102, format: u32, poll_ms: 20}\n"
                          "      - {name: level, device: D, number: 104, format: float, poll_ms: 20}\n"
                          "      - {name: run, device: M, number: 8, poll_ms: 20, writable: true}\n")
        .arg(sparkplug);
}

QJsonArray metricsOf(const QJsonObject &message)
{
    return message.value(QLatin1String("payload")).toObject().value(QLatin1String("metrics")).toArray();
}

int seqOf(const QJsonObject &message)
{
    const QJsonValue seq = message.value(QLatin1String("payload")).toObject().value(QLatin1String("seq"));
    return seq.isDouble() ? seq.toInt() : -1;
}

QJsonObject metricNamed(const QJsonObject &message, const QString &name)
{
    for (const QJsonValue &metric : metricsOf(message)) {
        if (metric.toObject().value(QLatin1String("name")).toString() == name)
            return metric.toObject();
    }
    return QJsonObject();
}

bool isType(const QJsonObject &message, const char *type)
{
    return message.value(QLatin1String("type")).toString() == QLatin1String(type);
}

bool fromGateway(const QJsonObject &message)
{
    return !isType(message, "NCMD") && !isType(message, "DCMD") && !isType(message, "STATE");
}

// Every message the edge node published from index from to index to (not
// included) carries the seq after the one before, modulo 256; NDEATH none.
QString seqGap(const QList<QJsonObject> &messages, int from, int to)
{
    int expected = -1;
    for (int i = from; i < to; ++i) {
        const QJsonObject &message = messages.at(i);
        if (!fromGateway(message) || isType(message, "NDEATH"))
            continue;
        const int seq = seqOf(message);
        if (expected >= 0 && seq != expected)
            return QStringLiteral("message %1 (%2) has seq %3, not %4").arg(i).arg(message.value(QLatin1String("type")).toString())
                .arg(seq).arg(expected);
        expected = (seq + 1) % 256;
    }
    return QString();
}
} // namespace

class TestGatewaySparkplug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edgeNodeSession();
    void primaryHostState();
    void qualityFollowsPolls();
    void engineeringValues();
};

void TestGatewaySparkplug::initTestCase()
{
    QString error;
    QVERIFY2(SparkplugClient::install(&error), qPrintable(error));
}

void TestGatewaySparkplug::edgeNodeSession()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator(kMemory));
    QVERIFY(rig.connectProbe());
    SparkplugClient host;
    QVERIFY(host.start(rig.broker().port(), kWaitMs));
    QVERIFY(rig.startGateway(rig.writeConfig(config(QStringLiteral("{group_id: plants, edge_node_id: gw1}")))));

    // The node's birth: seq 0, bdSeq, the rebirth control; QoS 0, not retained.
    QJsonObject nbirth;
    QVERIFY(host.waitForType(QStringLiteral("NBIRTH"), QString(), &nbirth, kWaitMs));
    const int nbirth_index = host.messages().indexOf(nbirth);
    QCOMPARE(nbirth.value(QLatin1String("topic")).toString(), kNode.arg(QLatin1String("NBIRTH")));
    QCOMPARE(seqOf(nbirth), 0);
    QCOMPARE(nbirth.value(QLatin1String("retain")), QJsonValue(false));
    QCOMPARE(nbirth.value(QLatin1String("qos")), QJsonValue(0));
    const QJsonObject bdseq = metricNamed(nbirth, QStringLiteral("bdSeq"));
    QCOMPARE(bdseq.value(QLatin1String("type")).toString(), QStringLiteral("Int64"));
    const int bdseq_value = bdseq.value(QLatin1String("value")).toInt(-1);
    QVERIFY(bdseq_value >= 0 && bdseq_value <= 255);
    const QJsonObject rebirth = metricNamed(nbirth, QStringLiteral("Node Control/Rebirth"));
    QCOMPARE(rebirth.value(QLatin1String("type")).toString(), QStringLiteral("Boolean"));
    QCOMPARE(rebirth.value(QLatin1String("value")), QJsonValue(false));

    // The device's birth: every tag a metric with name, alias, type and value.
    QJsonObject dbirth;
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), &dbirth, kWaitMs, nbirth_index));
    QCOMPARE(seqOf(dbirth), 1);
    QCOMPARE(dbirth.value(QLatin1String("qos")), QJsonValue(0));
    const QMap<QString, QPair<QString, QJsonValue>> expected{
        {QStringLiteral("speed"), {QStringLiteral("UInt16"), 4660}}, {QStringLiteral("temp"), {QStringLiteral("Int16"), -5}},
        {QStringLiteral("count"), {QStringLiteral("UInt32"), 7}}, {QStringLiteral("level"), {QStringLiteral("Float"), 2.5}},
        {QStringLiteral("run"), {QStringLiteral("Boolean"), false}}};
    QSet<int> aliases;
    QCOMPARE(metricsOf(dbirth).size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QJsonObject metric = metricNamed(dbirth, it.key());
        const QByteArray shown = QJsonDocument(metric).toJson(QJsonDocument::Compact);
        QVERIFY2(metric.value(QLatin1String("type")).toString() == it.value().first, shown.constData());
        QVERIFY2(metric.value(QLatin1String("value")) == it.value().second, shown.constData());
        QCOMPARE(metric.value(QLatin1String("properties")).toObject().value(QLatin1String("Quality")).toObject()
                     .value(QLatin1String("value")), QJsonValue(192));
        QVERIFY(metric.value(QLatin1String("alias")).isDouble());
        aliases.insert(metric.value(QLatin1String("alias")).toInt());
    }
    QCOMPARE(aliases.size(), expected.size());
    const int speed_alias = metricNamed(dbirth, QStringLiteral("speed")).value(QLatin1String("alias")).toInt();

    // Many changes of one tag: each data message holds that metric alone, by
    // alias, and seq runs on through 255 to 0 without a gap.
    for (int value = 1; value <= 270; ++value) {
        const int from = host.count();
        QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), QByteArray::number(value)));
        QJsonObject ddata;
        QVERIFY2(host.waitFor([&](const QJsonObject &message) {
            return isType(message, "DDATA") && metricsOf(message).size() == 1
                   && metricsOf(message).at(0).toObject().value(QLatin1String("value")).toInt() == value;
        }, &ddata, kWaitMs, from), qPrintable(QStringLiteral("no DDATA with %1").arg(value)));
        const QJsonObject metric = metricsOf(ddata).at(0).toObject();
        QCOMPARE(metric.value(QLatin1String("alias")).toInt(), speed_alias);
        QVERIFY(!metric.contains(QLatin1String("name")));
    }
    for (int i = nbirth_index; i < host.count(); ++i) {
        if (isType(host.messages().at(i), "DDATA"))
            QCOMPARE(metricsOf(host.messages().at(i)).size(), 1);
    }

    // A device command by alias writes through the set checks; one the
    // checks refuse is logged and never reaches the PLC.
    int from = host.count();
    QVERIFY(host.publishMetrics(kNode.arg(QLatin1String("DCMD")) + QStringLiteral("/line1"),
                                QJsonArray{QJsonObject{{QStringLiteral("alias"), speed_alias},
                                                       {QStringLiteral("type"), QStringLiteral("UInt16")},
                                                       {QStringLiteral("value"), 4242}}},
                                kWaitMs));
    QVERIFY(host.waitFor([&](const QJsonObject &message) {
        return isType(message, "DDATA") && metricsOf(message).at(0).toObject().value(QLatin1String("value")).toInt() == 4242;
    }, nullptr, kWaitMs, from));
    QVERIFY(host.publishMetrics(kNode.arg(QLatin1String("DCMD")) + QStringLiteral("/line1"),
                                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("temp")},
                                                       {QStringLiteral("type"), QStringLiteral("Int16")},
                                                       {QStringLiteral("value"), 9}}},
                                kWaitMs));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("vigorvh-gateway: warning: sparkplug: DCMD line1/temp refused: tag temp is not writable\n"),
                                     kWaitMs));

    // A rebirth command: new births, seq from 0, the same bdSeq.
    from = host.count();
    QVERIFY(host.publishMetrics(kNode.arg(QLatin1String("NCMD")),
                                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Node Control/Rebirth")},
                                                       {QStringLiteral("type"), QStringLiteral("Boolean")},
                                                       {QStringLiteral("value"), true}}},
                                kWaitMs));
    QJsonObject reborn;
    QVERIFY(host.waitForType(QStringLiteral("NBIRTH"), QString(), &reborn, kWaitMs, from));
    const int rebirth_index = host.messages().indexOf(reborn, from);
    QCOMPARE(seqOf(reborn), 0);
    QCOMPARE(metricNamed(reborn, QStringLiteral("bdSeq")).value(QLatin1String("value")).toInt(), bdseq_value);
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), &dbirth, kWaitMs, rebirth_index));
    QCOMPARE(metricNamed(dbirth, QStringLiteral("speed")).value(QLatin1String("value")), QJsonValue(4242));
    QString gap = seqGap(host.messages(), nbirth_index, rebirth_index);
    QVERIFY2(gap.isEmpty(), qPrintable(gap));

    // The PLC holds what the command wrote and not what was refused; its
    // going is the device's death, its return a new birth.
    QCOMPARE(rig.stopEmulatorAndRead(0, 1, 0x1CC8, 4).toHex(), QByteArray("9210fbff"));
    QVERIFY(host.waitForType(QStringLiteral("DDEATH"), QStringLiteral("line1"), nullptr, kWaitMs, rebirth_index));
    from = host.count();
    QVERIFY(rig.restartEmulator(0, kMemory));
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), &dbirth, kWaitMs, from));
    QCOMPARE(metricNamed(dbirth, QStringLiteral("speed")).value(QLatin1String("value")), QJsonValue(4660));

    // Killed, the gateway leaves its will: the death with its birth's bdSeq.
    from = host.count();
    rig.gateway().signal(SIGKILL);
    QJsonObject ndeath;
    QVERIFY(host.waitForType(QStringLiteral("NDEATH"), QString(), &ndeath, kWaitMs, from));
    QCOMPARE(metricNamed(ndeath, QStringLiteral("bdSeq")).value(QLatin1String("value")).toInt(), bdseq_value);
    QCOMPARE(ndeath.value(QLatin1String("retain")), QJsonValue(false));
    gap = seqGap(host.messages(), rebirth_index, host.count());
    QVERIFY2(gap.isEmpty(), qPrintable(gap));
    rig.gateway().finish(kWaitMs);
}

void TestGatewaySparkplug::primaryHostState()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator(kMemory));
    QVERIFY(rig.connectProbe());
    SparkplugClient host;
    QVERIFY(host.start(rig.broker().port(), kWaitMs));
    QVERIFY(rig.startGateway(rig.writeConfig(config(QStringLiteral("{group_id: plants, edge_node_id: gw1, primary_host_id: scada}")))));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("births when primary host scada is online"), kWaitMs));
    // Polls go on for the JSON topics; no birth while the host is not there.
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 4660));
    QTest::qWait(500);
    host.drain();
    QCOMPARE(host.count(), 0);

    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    const QString state = QStringLiteral("spBv1.0/STATE/scada");
    auto stateText = [](bool online, qint64 time_ms) {
        return QStringLiteral("{\"online\":%1,\"timestamp\":%2}").arg(QLatin1String(online ? "true" : "false")).arg(time_ms).toUtf8();
    };
    QVERIFY(rig.probe().publish(state, stateText(true, now_ms), true));
    QJsonObject nbirth;
    QVERIFY(host.waitForType(QStringLiteral("NBIRTH"), QString(), &nbirth, kWaitMs));
    const int bdseq = metricNamed(nbirth, QStringLiteral("bdSeq")).value(QLatin1String("value")).toInt();
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), nullptr, kWaitMs));

    // The host goes: the node's death; an older "online" changes nothing.
    int from = host.count();
    QVERIFY(rig.probe().publish(state, stateText(false, now_ms + 10), true));
    QJsonObject ndeath;
    QVERIFY(host.waitForType(QStringLiteral("NDEATH"), QString(), &ndeath, kWaitMs, from));
    QCOMPARE(metricNamed(ndeath, QStringLiteral("bdSeq")).value(QLatin1String("value")).toInt(), bdseq);
    QVERIFY(rig.probe().publish(state, stateText(true, now_ms + 5), true));
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), "17"));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 17));
    QTest::qWait(300);
    QVERIFY(!host.waitFor([](const QJsonObject &message) { return isType(message, "NBIRTH") || isType(message, "DDATA"); },
                          nullptr, 0, from));

    // Back: births again.
    from = host.count();
    QVERIFY(rig.probe().publish(state, stateText(true, now_ms + 20), true));
    QVERIFY(host.waitForType(QStringLiteral("NBIRTH"), QString(), nullptr, kWaitMs, from));
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), nullptr, kWaitMs, from));

    // A new connection waits for the host again: the broker came back
    // without the retained STATE, so no births until the host says so.
    const int restart_from = host.count();
    rig.broker().stop();
    QVERIFY(rig.startBroker());
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("(bdSeq %1); births when primary host scada is online").arg((bdseq + 1) % 256),
                                     kWaitMs));
    QTest::qWait(500);
    from = host.count();
    QVERIFY(!host.waitFor([](const QJsonObject &message) { return isType(message, "NBIRTH"); }, nullptr, 0,
                          restart_from));
    QVERIFY(host.publishText(state, stateText(true, now_ms + 30), true, kWaitMs));
    QJsonObject nbirth_again;
    QVERIFY(host.waitForType(QStringLiteral("NBIRTH"), QString(), &nbirth_again, kWaitMs, from));
    QCOMPARE(metricNamed(nbirth_again, QStringLiteral("bdSeq")).value(QLatin1String("value")).toInt(), (bdseq + 1) % 256);

    // A clean stop ends with the device's and the node's deaths.
    from = host.count();
    QCOMPARE(rig.stopGateway(), 0);
    QVERIFY(host.waitForType(QStringLiteral("DDEATH"), QStringLiteral("line1"), nullptr, kWaitMs, from));
    QVERIFY(host.waitForType(QStringLiteral("NDEATH"), QString(), nullptr, kWaitMs, from));
}

// A failed poll while the link stays up: the last good value, marked stale;
// the next good poll makes it good again, each a data message of the change.
void TestGatewaySparkplug::qualityFollowsPolls()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator(kMemory + QStringList{QStringLiteral("--fault"), QStringLiteral("checksum@5")}));
    SparkplugClient host;
    QVERIFY(host.start(rig.broker().port(), kWaitMs));
    QVERIFY(rig.startGateway(rig.writeConfig(config(QStringLiteral("{group_id: plants, edge_node_id: gw1}")))));
    QJsonObject dbirth;
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), &dbirth, kWaitMs));
    const int from = host.messages().indexOf(dbirth);
    const QJsonValue speed_alias = metricNamed(dbirth, QStringLiteral("speed")).value(QLatin1String("alias"));
    const auto speedQuality = [&](int quality) {
        return [&, quality](const QJsonObject &message) {
            if (!isType(message, "DDATA"))
                return false;
            for (const QJsonValue &metric : metricsOf(message)) {
                const QJsonObject object = metric.toObject();
                if (object.value(QLatin1String("alias")) == speed_alias
                    && object.value(QLatin1String("properties")).toObject().value(QLatin1String("Quality")).toObject()
                           .value(QLatin1String("value")) == QJsonValue(quality))
                    return object.value(QLatin1String("value")) == QJsonValue(4660);
            }
            return false;
        };
    };
    QJsonObject stale;
    QVERIFY(host.waitFor(speedQuality(500), &stale, kWaitMs, from));
    QVERIFY(host.waitFor(speedQuality(192), nullptr, kWaitMs, host.messages().indexOf(stale, from)));
    QCOMPARE(rig.stopGateway(), 0);
}

// A scaled tag is a Double metric with its unit in the birth, and a host's
// Double command is written back exactly; an array metric leaves the rest
// of the birth readable.
void TestGatewaySparkplug::engineeringValues()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator(kMemory));
    QVERIFY(rig.connectProbe());
    SparkplugClient host;
    QVERIFY(host.start(rig.broker().port(), kWaitMs));
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral(
        "topic_prefix: plant\nsparkplug: {group_id: plants, edge_node_id: gw1}\nlinks:\n"
        "  - name: line1\n    tcp: 127.0.0.1:{port0}\n    tags:\n"
        "      - {name: temp, device: D, number: 100, scale: 0.1, offset: -40, unit: \"\u00b0C\", poll_ms: 50, writable: true}\n"
        "      - {name: pair, device: D, number: 101, format: s16, count: 2, poll_ms: 50}\n"))));
    QJsonObject dbirth;
    QVERIFY(host.waitForType(QStringLiteral("DBIRTH"), QStringLiteral("line1"), &dbirth, kWaitMs));
    const QJsonObject temp = metricNamed(dbirth, QStringLiteral("temp"));
    const QByteArray shown = QJsonDocument(temp).toJson(QJsonDocument::Compact);
    QVERIFY2(temp.value(QLatin1String("type")).toString() == QLatin1String("Double"), shown.constData());
    QCOMPARE(temp.value(QLatin1String("value")).toDouble(), 426.0);   // 4660 x 0.1 - 40
    QVERIFY2(QJsonDocument(temp.value(QLatin1String("properties")).toObject()).toJson().contains("\u00b0C"),
             shown.constData());
    // This codec predates the array types: it reads the metric without its
    // value, and the rest of the payload as ever.
    QVERIFY(metricNamed(dbirth, QStringLiteral("pair")).contains(QLatin1String("alias")));

    QVERIFY(host.publishMetrics(kNode.arg(QLatin1String("DCMD")) + QStringLiteral("/line1"),
                                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("temp")},
                                                       {QStringLiteral("type"), QStringLiteral("Double")},
                                                       {QStringLiteral("value"), 22.5}}},
                                kWaitMs));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/temp"), QStringLiteral("value"), 22.5));
    QCOMPARE(rig.stopEmulatorAndRead(0, 1, 0x1CC8, 2).toHex(), QByteArray("7102"));   // 625
}

QTEST_GUILESS_MAIN(TestGatewaySparkplug)
#include "tst_gateway_sparkplug.moc"
