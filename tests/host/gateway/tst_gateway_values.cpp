// Engineering values through the real broker and the emulator: a scaled tag
// published with its unit and written back exactly (or refused, nothing
// written), its deadband, a bit published and written as words, and a bare
// value beside its status topic, and an array read with its neighbours and
// written whole.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

// D100 = 215 (21.5 at a scale of 0.1), D101 = 7, D102..D104 = 1, 2, 3, M8 = 1.
const QStringList kPreload{QStringLiteral("--set"), QStringLiteral("1:0x1cc8=d7000700010002000300"), QStringLiteral("--set"),
                           QStringLiteral("1:0x0081=01")};

const QString kConfig = QStringLiteral(
    "topic_prefix: plant\n"
    "publish_every_ms: 60000\n"
    "links:\n"
    "  - name: line1\n"
    "    tcp: 127.0.0.1:{port0}\n"
    "    tags:\n"
    "      - {name: temp, device: D, number: 100, format: s16, scale: 0.1, unit: \"\\u00b0C\", deadband: 0.5,\n"
    "         poll_ms: 100, writable: true}\n"
    "      - {name: run, device: M, number: 8, bit_value: text, poll_ms: 100, writable: true}\n"
    "      - {name: level, device: D, number: 101, payload: value, poll_ms: 100, writable: true}\n"
    "      - {name: levels, device: D, number: 102, count: 3, poll_ms: 100, writable: true}\n");

// The prefix repeats topic_prefix and the link name from kConfig, so they must change together.
// Suffixes and wildcards pass through as well, as in "level/#".
QString topic(const char *tag)
{
    return QStringLiteral("plant/line1/") + QLatin1String(tag);
}
} // namespace

// Qt Test runs init() before and cleanup() after each of the other private slots, so no test sees
// values written by another. set() is kept out of the slots, or it would be taken for a test.
class TestGatewayValues : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scaledValueWithUnit();
    void writesExactlyOrNothing();
    void deadbandHoldsSmallChanges();
    void bitAsWords();
    void bareValueAndStatus();
    void arrayReadAndWrittenWhole();

private:
    // The set's result object.
    QJsonObject set(const char *tag, const QByteArray &payload);

    std::unique_ptr<GatewayRig> rig_;
};

void TestGatewayValues::init()
{
    rig_ = std::make_unique<GatewayRig>();
    // The chain stops at the first step that fails. The probe is connected before the gateway
    // starts, so it is already there for the first messages.
    QVERIFY(rig_->startBroker() && rig_->startEmulator(kPreload) && rig_->connectProbe());
    QVERIFY(rig_->startGateway(rig_->writeConfig(kConfig)));
    QVERIFY(rig_->waitForJson(topic("run"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
}

void TestGatewayValues::cleanup()
{
    // The exit code is compared last because a failing QCOMPARE returns at once, which would leave
    // the rig standing.
    const int exit_code = rig_->stopGateway();
    rig_.reset();
    QCOMPARE(exit_code, 0);
}

QJsonObject TestGatewayValues::set(const char *tag, const QByteArray &payload)
{
    // Counted before publishing, so that the result of an earlier set() on the same tag is not
    // taken for this one. A failed publish or a timeout gives an empty object, whose missing keys
    // then fail the caller's comparison.
    const int from = rig_->probe().count();
    if (!rig_->probe().publish(topic(tag) + QLatin1String("/set"), payload))
        return QJsonObject();
    MqttProbe::Message result;
    if (!rig_->probe().waitFor(topic(tag) + QLatin1String("/result"), &result, kWaitMs, QByteArray(), from))
        return QJsonObject();
    return result.json();
}

void TestGatewayValues::scaledValueWithUnit()
{
    MqttProbe::Message message;
    // The payload text is checked besides the parsed number: a comma or the closing brace must
    // follow 21.5, so 21.500000000000004 would fail.
    QVERIFY(rig_->waitForJson(topic("temp"), QStringLiteral("status"), QStringLiteral("Status_Ok"), &message));
    // The exact decimal's double, in its shortest form.
    QVERIFY2(message.payload.contains("\"value\":21.5,") || message.payload.endsWith("\"value\":21.5}"),
             message.payload.constData());
    QCOMPARE(message.json().value(QLatin1String("value")), QJsonValue(21.5));
    QCOMPARE(message.json().value(QLatin1String("unit")), QJsonValue(QStringLiteral("\u00b0C")));
}

void TestGatewayValues::writesExactlyOrNothing()
{
    // 22.35 / 0.1 is 223.5, between raw 223 (22.3) and 224 (22.4), so it is refused and not
    // rounded.
    const QJsonObject refused = set("temp", "22.35");
    QCOMPARE(refused.value(QLatin1String("status")), QJsonValue(QStringLiteral("Refused")));
    QCOMPARE(refused.value(QLatin1String("error")).toString(),
             QStringLiteral("not a value for tag temp (s16): no raw value gives exactly this (raw x 0.1 + 0): the "
                            "nearest are 22.3 and 22.4"));
    // Must stand before the accepted write below, which sends a request of its own.
    QVERIFY(rig_->requests(0, "61").isEmpty());
    const QJsonObject written = set("temp", "-0.3");
    QCOMPARE(written.value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QCOMPARE(written.value(QLatin1String("value")), QJsonValue(-0.3));
    QVERIFY(rig_->waitForJson(topic("temp"), QStringLiteral("value"), -0.3));
    // -0.3 is raw -3, 0xFFFD as s16, so low byte first fdff. The read comes last because it stops
    // the emulator.
    QCOMPARE(rig_->stopEmulatorAndRead(0, 1, 0x1CC8, 2).toHex(), QByteArray("fdff"));
}

void TestGatewayValues::deadbandHoldsSmallChanges()
{
    QVERIFY(rig_->waitForJson(topic("temp"), QStringLiteral("value"), 21.5));
    // 0.4 from the value published: written, but not published.
    QCOMPARE(set("temp", "21.9").value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    // Both checks below start here: nothing for temp may arrive during the wait, and the 22.0 must
    // be newer than this point.
    const int from = rig_->probe().count();
    QTest::qWait(800);   // several polls
    for (const MqttProbe::Message &seen : rig_->probe().messages().mid(from))
        QVERIFY2(seen.topic != topic("temp"), seen.payload.constData());
    // 0.5 from it: published.
    QCOMPARE(set("temp", "22").value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    // The deadband counts from the last value published, not the last one written: 22 is 0.5 from
    // 21.5 but only 0.1 from 21.9, and it is still published.
    QVERIFY(rig_->waitForJson(topic("temp"), QStringLiteral("value"), 22.0, nullptr, from));
}

void TestGatewayValues::bitAsWords()
{
    QVERIFY(rig_->waitForJson(topic("run"), QStringLiteral("value"), QStringLiteral("ON")));
    const QJsonObject off = set("run", "OFF");
    QCOMPARE(off.value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QCOMPARE(off.value(QLatin1String("value")), QJsonValue(QStringLiteral("OFF")));
    QVERIFY(rig_->waitForJson(topic("run"), QStringLiteral("value"), QStringLiteral("OFF")));
    // The words are case sensitive: OFF was accepted just above, off is refused.
    QCOMPARE(set("run", "off").value(QLatin1String("error")).toString(),
             QStringLiteral("not a value for tag run (bit): a bit is 0, 1, true, false, ON or OFF"));
    QCOMPARE(rig_->stopEmulatorAndRead(0, 1, 0x0081, 1).toHex(), QByteArray("00"));
}

void TestGatewayValues::bareValueAndStatus()
{
    // Waiting first matters for the retained checks: a broker sets that flag on messages stored
    // before the subscription, not on those it forwards live.
    QVERIFY(rig_->waitForJson(topic("level/status"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    // Both retained: a subscriber that comes later gets them at once ("a/#" is "a" too).
    MqttProbe late;
    QVERIFY(late.connect(rig_->broker().port(), topic("level/#")));
    MqttProbe::Message value;
    QVERIFY(late.waitFor(topic("level"), &value, kWaitMs));
    QCOMPARE(value.payload, QByteArray("7"));
    QVERIFY(value.retained);
    MqttProbe::Message status;
    QVERIFY(late.waitFor(topic("level/status"), &status, kWaitMs));
    QVERIFY(status.retained);
    // QJsonObject returns its keys sorted, so their order in the payload does not matter. The list
    // also shows that the status carries no value.
    QCOMPARE(status.json().keys(), (QStringList{QStringLiteral("status"), QStringLiteral("time")}));
    // Written as any tag; the result is JSON as ever, the value topic bare.
    const int from = rig_->probe().count();
    QCOMPARE(set("level", "9").value(QLatin1String("value")), QJsonValue(9));
    QVERIFY(rig_->probe().waitFor(topic("level"), &value, kWaitMs, "9", from));
    QCOMPARE(value.payload, QByteArray("9"));
}

void TestGatewayValues::arrayReadAndWrittenWhole()
{
    QVERIFY(rig_->waitForJson(topic("levels"), QStringLiteral("value"), QJsonArray{1, 2, 3}));
    // D100..D104 in one read: the array is merged like any tag.
    QSet<QByteArray> bodies;
    // Keeps what lies between the first byte and the 0x03, leaving out whatever follows it. The
    // set folds repeated polls into one entry. In 01511CC80A, 1CC8 is the address of D100 and 0A
    // the length: ten bytes, five registers.
    for (const QByteArray &frame : rig_->requests(0, "51"))
        bodies.insert(frame.mid(1, frame.indexOf('\x03') - 1));
    QVERIFY(bodies.contains("01511CC80A"));
    QCOMPARE(set("levels", "[7, 8]").value(QLatin1String("error")).toString(),
             QStringLiteral("not a value for tag levels (u16): the tag is an array: write all 3 values at once, as a JSON array"));
    QVERIFY(rig_->requests(0, "61").isEmpty());
    const QJsonObject written = set("levels", "[7, 8, 9]");
    QCOMPARE(written.value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QCOMPARE(written.value(QLatin1String("value")), QJsonValue(QJsonArray{7, 8, 9}));
    QVERIFY(rig_->waitForJson(topic("levels"), QStringLiteral("value"), QJsonArray{7, 8, 9}));
    // Twelve bytes cover D100 to D105: 215 and 7 before the array, then 7, 8, 9, then a zero. So
    // the write reached all three elements and left the neighbours on both sides alone.
    QCOMPARE(rig_->stopEmulatorAndRead(0, 1, 0x1CC8, 12).toHex(), QByteArray("d70007000700080009000000"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestGatewayValues)
#include "tst_gateway_values.moc"
