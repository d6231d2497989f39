// The gateway as a process between a real mosquitto broker and the emulator:
// what it publishes, what a set message writes, what it refuses, and how it ends.
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

// D100 = 0x1234, D101 = 0xFFFE (-2 as s16), D102..D103 = 3.5 as a float,
// CL 2 = 0x12345678, M8 = 1: all in the emulator's memory from the start.
struct Preload
{
    int address;
    const char *hex;
};
const Preload kPreload[] = {{0x1CC8, "3412FEFF00006040"}, {0x1A08, "78563412"}, {0x0081, "01"}};

QStringList preloadArguments()
{
    QStringList arguments;
    for (const Preload &bytes : kPreload)
        arguments << QStringLiteral("--set") << QStringLiteral("1:0x%1=%2").arg(bytes.address, 4, 16, QLatin1Char('0'))
                                                  .arg(QLatin1String(bytes.hex));
    return arguments;
}

// The emulator's memory of station 1 as preloaded, count bytes from address.
QByteArray preloaded(int address, int count)
{
    QByteArray memory(0x10000, '\0');
    for (const Preload &bytes : kPreload) {
        const QByteArray data = QByteArray::fromHex(bytes.hex);
        memory.replace(bytes.address, data.size(), data);
    }
    return memory.mid(address, count);
}

const QString kLinks = QStringLiteral(
    "topic_prefix: plant/hall1\n"
    "publish_every_ms: 60000\n"
    "stats_every_ms: 1000\n"
    "links:\n"
    "  - name: line1\n"
    "    tcp: 127.0.0.1:{port0}\n"
    "    timeout_ms: 1000\n"
    "    retries: 1\n"
    "    tags:\n"
    "      - {name: speed, station: 1, device: D, number: 100, format: u16, poll_ms: 100, writable: true}\n"
    "      - {name: offset, station: 1, device: D, number: 101, format: s16, poll_ms: 100}\n"
    "      - {name: ratio, station: 1, device: D, number: 102, format: float, poll_ms: 100, writable: true}\n"
    "      - {name: total, station: 1, device: CL, number: 2, poll_ms: 100, writable: true}\n"
    "      - {name: run, station: 1, device: M, number: 8, poll_ms: 100, writable: true}\n"
    "      - {name: mode, station: 1, device: D, number: 200, format: u16, poll_ms: 100}\n");

QString topic(const QString &rest)
{
    return QStringLiteral("plant/hall1/") + rest;
}
} // namespace

class TestGatewayMqtt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void publishesValues();
    void mergesAdjacentTags();
    void writes_data();
    void writes();
    void refusals_data();
    void refusals();
    void garbageNeverReachesThePlc();
    void publishesStats();
    void stopsCleanly_data();
    void stopsCleanly();

private:
    bool startAll();

    std::unique_ptr<GatewayRig> rig_;
};

void TestGatewayMqtt::init()
{
    rig_ = std::make_unique<GatewayRig>();
    QVERIFY(startAll());
}

void TestGatewayMqtt::cleanup()
{
    const int exit_code = rig_->stopGateway();
    rig_.reset();
    QCOMPARE(exit_code, 0);
}

bool TestGatewayMqtt::startAll()
{
    return rig_->startBroker() && rig_->startEmulator(preloadArguments()) && rig_->connectProbe()
           && rig_->startGateway(rig_->writeConfig(kLinks))
           && rig_->waitForJson(topic(QStringLiteral("line1/mode")), QStringLiteral("status"), QStringLiteral("Status_Ok"));
}

void TestGatewayMqtt::publishesValues()
{
    struct Expected
    {
        const char *tag;
        QJsonValue value;
    };
    const Expected expected[] = {{"speed", 4660}, {"offset", -2}, {"ratio", 3.5}, {"total", 305419896.0},
                                 {"run", 1}, {"mode", 0}};
    for (const Expected &tag : expected) {
        MqttProbe::Message message;
        QVERIFY2(rig_->waitForJson(topic(QStringLiteral("line1/%1").arg(QLatin1String(tag.tag))), QStringLiteral("status"),
                                   QStringLiteral("Status_Ok"), &message), tag.tag);
        const QJsonObject payload = message.json();
        QCOMPARE(payload.value(QLatin1String("value")), tag.value);
        QCOMPARE(payload.keys(), (QStringList{QStringLiteral("status"), QStringLiteral("time"), QStringLiteral("value")}));
        // ISO 8601 with the offset from UTC, and a time of this run.
        const QString time = payload.value(QLatin1String("time")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"))
                     .match(time).hasMatch(), qPrintable(time));
        QVERIFY(qAbs(QDateTime::fromString(time, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTime())) < 600);
    }
    // Retained: a subscriber that comes later gets every value at once.
    MqttProbe late;
    QVERIFY(late.connect(rig_->broker().port(), topic(QStringLiteral("line1/+"))));
    MqttProbe::Message message;
    QVERIFY(late.waitFor(topic(QStringLiteral("line1/speed")), &message, kWaitMs));
    QVERIFY(message.retained);
    QVERIFY(late.waitFor(topic(QStringLiteral("line1/$state")), &message, kWaitMs));
    QCOMPARE(message.json().value(QLatin1String("state")), QJsonValue(QStringLiteral("online")));
    QVERIFY(message.json().contains(QLatin1String("lag_ms")));
    QVERIFY(message.retained);
    MqttProbe gateway_state;
    QVERIFY(gateway_state.connect(rig_->broker().port(), topic(QStringLiteral("$gateway"))));
    QVERIFY(gateway_state.waitFor(topic(QStringLiteral("$gateway")), &message, kWaitMs));
    QCOMPARE(message.payload, QByteArray("online"));
    QVERIFY(message.retained);
    // Unchanged values are not published again on every poll.
    QTest::qWait(1000);
    int speed = 0;
    for (const MqttProbe::Message &seen : rig_->probe().messages())
        speed += seen.topic == topic(QStringLiteral("line1/speed")) ? 1 : 0;
    QCOMPARE(speed, 1);
}

void TestGatewayMqtt::mergesAdjacentTags()
{
    // speed, offset and ratio (D100..D103) are one read; so are total and run
    // on their own, and mode (D200) is apart.
    QTest::qWait(500);
    const QList<QByteArray> reads = rig_->requests(0, "51");
    QVERIFY(!reads.isEmpty());
    QSet<QByteArray> bodies;
    for (const QByteArray &frame : reads)
        bodies.insert(frame.mid(1, frame.indexOf('\x03') - 1));
    QCOMPARE(bodies, (QSet<QByteArray>{"01511CC808", "01511A0804", "01510081" "01", "01511D9002"}));
}

void TestGatewayMqtt::writes_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("memory");   // hex, as the emulator holds it
    QTest::newRow("word, plain") << "speed" << QByteArray("4661") << QJsonValue(4661) << 0x1CC8 << QByteArray("3512");
    QTest::newRow("word, hex text") << "speed" << QByteArray("0xBEEF") << QJsonValue(0xBEEF) << 0x1CC8 << QByteArray("efbe");
    QTest::newRow("word, JSON object") << "speed" << QByteArray("{\"value\": 7}") << QJsonValue(7) << 0x1CC8
                                       << QByteArray("0700");
    QTest::newRow("float") << "ratio" << QByteArray("-0.25") << QJsonValue(-0.25) << 0x1CCC << QByteArray("000080be");
    QTest::newRow("double word") << "total" << QByteArray("4294967295") << QJsonValue(4294967295.0) << 0x1A08
                                 << QByteArray("ffffffff");
    QTest::newRow("bit off") << "run" << QByteArray("false") << QJsonValue(0) << 0x0081 << QByteArray("00");
    // A float as the gateway publishes it reads back as the same float.
    QTest::newRow("float max as published") << "ratio" << QByteArray("3.4028235e+38") << QJsonValue(3.4028235e+38)
                                            << 0x1CCC << QByteArray("ffff7f7f");
    QTest::newRow("float 0.1") << "ratio" << QByteArray("0.1") << QJsonValue(0.1) << 0x1CCC << QByteArray("cdcccc3d");
}

void TestGatewayMqtt::writes()
{
    QFETCH(QString, tag);
    QFETCH(QByteArray, payload);
    QFETCH(QJsonValue, value);
    QFETCH(int, address);
    QFETCH(QByteArray, memory);
    const int from = rig_->probe().count();
    QVERIFY(rig_->probe().publish(topic(QStringLiteral("line1/%1/set").arg(tag)), payload));
    MqttProbe::Message result;
    QVERIFY(rig_->probe().waitFor(topic(QStringLiteral("line1/%1/result").arg(tag)), &result, kWaitMs, QByteArray(), from));
    QCOMPARE(result.json().value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QCOMPARE(result.json().value(QLatin1String("value")), value);
    QVERIFY(!result.retained);
    // Read back and published, in the form it was written in.
    MqttProbe::Message published;
    QVERIFY(rig_->waitForJson(topic(QStringLiteral("line1/") + tag), QStringLiteral("value"), value, &published, from));
    if (tag == QLatin1String("ratio"))
        QVERIFY2(published.payload.contains("\"value\":" + payload + '}'), published.payload.constData());
    // In the PLC's memory, and nothing beside it changed.
    const int count = int(memory.size() / 2) + 8;
    QByteArray expected = preloaded(address - 4, count);
    expected.replace(4, int(memory.size() / 2), QByteArray::fromHex(memory));
    QCOMPARE(rig_->stopEmulatorAndRead(0, 1, address - 4, count).toHex(), expected.toHex());
}

void TestGatewayMqtt::refusals_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retain");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("not writable") << "offset" << QByteArray("1") << false << "Refused"
                                  << "tag offset is not writable";
    QTest::newRow("unknown tag") << "nothing" << QByteArray("1") << false << "Refused"
                                 << "link line1 has no tag 'nothing'";
    QTest::newRow("out of range") << "speed" << QByteArray("70000") << false << "Refused"
                                  << "not a value for tag speed (u16): 70000 is out of range (0 to 65535)";
    QTest::newRow("negative word") << "speed" << QByteArray("-1") << false << "Refused"
                                   << "not a value for tag speed (u16): -1 is out of range (0 to 65535)";
    QTest::newRow("bit 2") << "run" << QByteArray("2") << false << "Refused"
                           << "not a value for tag run (bit): a bit is 0, 1, true, false, ON or OFF";
    QTest::newRow("no tag") << "" << QByteArray("1") << false << "Refused"
                            << "the set topic names no tag (an empty level before /set)";
    QTest::newRow("key twice after unescaping") << "speed" << QByteArray("{\"value\":5,\"valu\\u0065\":6}") << false
                                                << "Refused"
                                                << "not a value for tag speed (u16): an object must hold exactly one key, \"value\"";
    QTest::newRow("would round to 5") << "speed" << QByteArray("4.9999999999999999") << false << "Refused"
                                      << "not a value for tag speed (u16): not a whole number (decimal, 0x hex or 0b binary)";
    QTest::newRow("would round to 0") << "speed" << QByteArray("1e-50") << false << "Refused"
                                      << "not a value for tag speed (u16): not a whole number (decimal, 0x hex or 0b binary)";
    QTest::newRow("float not exact") << "ratio" << QByteArray("0.123456789") << false << "Refused"
                                     << "not a value for tag ratio (float): 0.123456789 cannot be written exactly as a "
                                        "32-bit float (the nearest is 0.12345679)";
    QTest::newRow("retained") << "speed" << QByteArray("5") << true << "Refused"
                              << "a retained set message is not carried out (it would write again on every "
                                 "reconnection); publish set messages without retain";
}

void TestGatewayMqtt::refusals()
{
    QFETCH(QString, tag);
    QFETCH(QByteArray, payload);
    QFETCH(bool, retain);
    QFETCH(QString, status);
    QFETCH(QString, error);
    const QString set = topic(QStringLiteral("line1/%1/set").arg(tag));
    // A retained message is delivered as retained to a new subscription only,
    // as after a reconnection: the gateway sees it when it starts.
    if (retain) {
        rig_->gateway().signal(SIGTERM);
        QCOMPARE(rig_->gateway().finish().exit_code, 0);
        QVERIFY(rig_->probe().publish(set, payload, true));
        QTest::qWait(200);
    }
    const int from = rig_->probe().count();
    if (retain)
        QVERIFY(rig_->startGateway(rig_->writeConfig(kLinks)));
    else
        QVERIFY(rig_->probe().publish(set, payload));
    MqttProbe::Message result;
    QVERIFY(rig_->probe().waitFor(topic(QStringLiteral("line1/%1/result").arg(tag)), &result, kWaitMs, QByteArray(), from));
    QCOMPARE(result.json().value(QLatin1String("status")).toString(), status);
    QCOMPARE(result.json().value(QLatin1String("error")).toString(), error);
    QVERIFY(!result.json().contains(QLatin1String("value")));
    if (retain)
        QVERIFY(rig_->probe().publish(set, QByteArray(), true));   // the broker forgets it
    QVERIFY(rig_->requests(0, "61").isEmpty());
    QVERIFY(rig_->requests(0, "70").isEmpty());
    QVERIFY(rig_->requests(0, "71").isEmpty());
    QCOMPARE(rig_->stopEmulatorAndRead(0, 1, 0x1CC8, 8), preloaded(0x1CC8, 8));
}

void TestGatewayMqtt::garbageNeverReachesThePlc()
{
    const QList<QByteArray> payloads{
        QByteArray(), QByteArray(1, '\0'), QByteArray("\xff\xfe\xfd"), QByteArray(100000, 'A'),
        QByteArray("{\"value\":"), QByteArray("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["),
        QByteArray("1e99999"), QByteArray("0x"), QByteArray("--1"), QByteArray("\"\\u0000\""),
        QByteArray("{\"value\":1,\"value\":2}"), QByteArray("nan"), QByteArray("1;2"), QByteArray("\x1b]0;x\x07"),
    };
    for (const QString &tag : {QStringLiteral("speed"), QStringLiteral("ratio"), QStringLiteral("run")}) {
        for (const QByteArray &payload : payloads) {
            const int from = rig_->probe().count();
            QVERIFY(rig_->probe().publish(topic(QStringLiteral("line1/%1/set").arg(tag)), payload));
            MqttProbe::Message result;
            QVERIFY2(rig_->probe().waitFor(topic(QStringLiteral("line1/%1/result").arg(tag)), &result, kWaitMs,
                                           QByteArray(), from),
                     payload.left(40).toHex().constData());
            QVERIFY2(result.json().value(QLatin1String("status")).toString() == QLatin1String("Refused"),
                     payload.left(40).constData());
        }
    }
    // Topics the gateway does not serve are ignored, and it still works.
    QVERIFY(rig_->probe().publish(topic(QStringLiteral("line1/speed/set/deeper")), "1"));
    QVERIFY(rig_->probe().publish(topic(QStringLiteral("line2/speed/set")), "1"));
    const int from = rig_->probe().count();
    QVERIFY(rig_->probe().publish(topic(QStringLiteral("line1/speed/set")), "9"));
    QVERIFY(rig_->waitForJson(topic(QStringLiteral("line1/speed/result")), QStringLiteral("status"),
                              QStringLiteral("Status_Ok"), nullptr, from));
    QCOMPARE(rig_->requests(0, "61").size(), 1);
    QVERIFY(rig_->gateway().isRunning());
}

void TestGatewayMqtt::publishesStats()
{
    QVERIFY(rig_->probe().publish(topic(QStringLiteral("line1/speed/set")), "1"));
    MqttProbe::Message stats;
    QVERIFY(rig_->probe().waitFor([](const MqttProbe::Message &message) {
        return message.topic == topic(QStringLiteral("$gateway/stats"))
               && message.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject()
                          .value(QLatin1String("writes")).toInt() == 1;
    }, &stats, kWaitMs));
    const QJsonObject line1 = stats.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject();
    QCOMPARE(line1.value(QLatin1String("state")).toString(), QStringLiteral("online"));
    QVERIFY(line1.value(QLatin1String("polls")).toInt() > 0);
    QCOMPARE(line1.value(QLatin1String("poll_failures")).toInt(), 0);
    // Every successful poll read at least one tag.
    QVERIFY(line1.value(QLatin1String("tag_reads")).toInt() >= line1.value(QLatin1String("polls")).toInt());
    QCOMPARE(line1.value(QLatin1String("link_losses")).toInt(), 0);
    QVERIFY(line1.contains(QLatin1String("cycle_ms")));
    QVERIFY(line1.contains(QLatin1String("lag_ms")));
    QVERIFY(stats.json().value(QLatin1String("broker")).toObject().value(QLatin1String("published")).toInt() > 0);
    QVERIFY(!stats.retained);
}

void TestGatewayMqtt::stopsCleanly_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestGatewayMqtt::stopsCleanly()
{
    QFETCH(int, signal_number);
    const int from = rig_->probe().count();
    rig_->gateway().signal(signal_number);
    const GatewayProcess::Result result = rig_->gateway().finish(kWaitMs);
    QVERIFY2(!result.err.contains(": Qt: "), result.err.constData());
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 0);
    MqttProbe::Message message;
    QVERIFY(rig_->waitForJson(topic(QStringLiteral("line1/$state")), QStringLiteral("state"), QStringLiteral("stopped"),
                              &message, from));
    QVERIFY(rig_->probe().waitFor(topic(QStringLiteral("$gateway")), &message, kWaitMs, "offline", from));
    QCOMPARE(message.payload, QByteArray("offline"));
    // What stays with the broker for those who come later.
    MqttProbe later;
    QVERIFY(later.connect(rig_->broker().port(), topic(QStringLiteral("+/$state"))));
    QVERIFY(later.waitFor(topic(QStringLiteral("line1/$state")), &message, kWaitMs, "stopped"));
    QVERIFY(message.retained);
    // A clean end: the last will ("offline" again) is not sent on top, and
    // the log says what happened, a line per change.
    QTest::qWait(300);
    int offline = 0;
    for (const MqttProbe::Message &seen : rig_->probe().messages().mid(from))
        offline += seen.topic == topic(QStringLiteral("$gateway")) ? 1 : 0;
    QCOMPARE(offline, 1);
    QVERIFY2(rig_->broker().log().contains(QLatin1String("Client test-gateway disconnected.")),
             qPrintable(rig_->broker().log()));
    QStringList lines = result.errLines();
    lines.sort();
    const QString port = QString::number(rig_->emulatorPort(0));
    QCOMPARE(lines, (QStringList{
        QStringLiteral("vigorvh-gateway: info: broker: connected to 127.0.0.1:%1").arg(rig_->broker().port()),
        QStringLiteral("vigorvh-gateway: info: line1: online (tcp 127.0.0.1:%1)").arg(port),
        QStringLiteral("vigorvh-gateway: info: line1: stopped"),
        QStringLiteral("vigorvh-gateway: info: stopping (signal %1)").arg(signal_number)}));
}

QTEST_GUILESS_MAIN(TestGatewayMqtt)
#include "tst_gateway_mqtt.moc"
