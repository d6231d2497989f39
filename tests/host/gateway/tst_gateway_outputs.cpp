// The value code of the gateway's opt-in outputs on its own: Sparkplug B
// command values through the wire form to set messages and their checks,
// untrusted payloads refused, datatypes of the formats; Home Assistant ids
// and which retained configs are this gateway's and stale.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

#include "DeviceTable.h"
#include "HomeAssistantDiscovery.h"
#include "SparkplugCodec.h"
#include "WriteRequest.h"

namespace {
// Builds one tag by hand, without a configuration file. The device name is looked up in
// DeviceTable, and fields not set here keep TagConfig's defaults, so a test that needs a scale,
// unit, count or bit form sets it on the tag afterwards. Tags come out writable; a test of a
// read-only tag has to clear that itself.
TagConfig tag(const QString &name, const char *device, int number, ValueCodec::Format format = ValueCodec::Default)
{
    TagConfig config;
    config.name = name;
    config.device = DeviceTable::find(QLatin1String(device));
    config.number = number;
    config.format = format;
    config.writable = true;
    return config;
}

// One metric through encode and decode, as a host's command would come.
SparkplugCodec::Command roundTrip(quint32 datatype, const QJsonValue &value)
{
    SparkplugCodec::Payload payload;
    SparkplugCodec::Metric metric;
    metric.name = QStringLiteral("x");
    metric.alias = 7;
    metric.has_alias = true;
    metric.datatype = datatype;
    metric.value = value;
    payload.metrics << metric;
    QList<SparkplugCodec::Command> commands;
    QString error;
    // The size is looked at only after decoding has succeeded, and first() is reached only with
    // exactly one command, since first() on an empty list is not allowed.
    if (!SparkplugCodec::decodeCommands(SparkplugCodec::encode(payload), &commands, &error) || commands.size() != 1)
        return SparkplugCodec::Command();
    return commands.first();
}
} // namespace

// Qt Test runs the private slots in the order of declaration and pairs each test with the slot of
// the same name plus _data: it fills the table first, then calls the test once for each row. A
// renamed test therefore needs its table renamed with it.
class TestGatewayOutputs : public QObject
{
    Q_OBJECT

private slots:
    void commandValues_data();
    void commandValues();
    void commandsThroughTheSetChecks();
    void untrustedCommands_data();
    void untrustedCommands();
    void dataTypes_data();
    void dataTypes();
    void discoveryIds_data();
    void discoveryIds();
    void ownAndStaleConfigs();
    void engineeringValuesInOutputs();
    void arraysInOutputs_data();
    void arraysInOutputs();
};

void TestGatewayOutputs::commandValues_data()
{
    // A cell must have exactly its column's type, because Qt Test checks the type of what is
    // streamed in and QFETCH reads it back by the same type. That is why the rows wrap enum values
    // in quint32() and plain numbers in QJsonValue().
    QTest::addColumn<quint32>("datatype");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("set");

    QTest::newRow("Int16 negative") << quint32(SparkplugCodec::Int16) << QJsonValue(-5) << QByteArray("-5");
    // Written as a double because 2147483648 does not fit a 32-bit int. A double holds every
    // 32-bit whole number exactly, so the expected text has all its digits and no exponent.
    QTest::newRow("Int32 lowest") << quint32(SparkplugCodec::Int32) << QJsonValue(-2147483648.0) << QByteArray("-2147483648");
    QTest::newRow("UInt16 highest") << quint32(SparkplugCodec::UInt16) << QJsonValue(65535) << QByteArray("65535");
    QTest::newRow("UInt32 highest") << quint32(SparkplugCodec::UInt32) << QJsonValue(4294967295.0) << QByteArray("4294967295");
    // Sparkplug carries an Int64 in an unsigned 64-bit field, as two's complement. The sign has to
    // be restored on the way back, or this row would read 18446744073709551615.
    QTest::newRow("Int64 negative") << quint32(SparkplugCodec::Int64) << QJsonValue(-1) << QByteArray("-1");
    QTest::newRow("Float") << quint32(SparkplugCodec::Float) << QJsonValue(2.5) << QByteArray("2.5");
    // 0.1 has no exact binary form; the set text must be the short decimal that gives the same
    // double again, not its long expansion.
    QTest::newRow("Double") << quint32(SparkplugCodec::Double) << QJsonValue(0.1) << QByteArray("0.1");
    QTest::newRow("Boolean") << quint32(SparkplugCodec::Boolean) << QJsonValue(true) << QByteArray("true");
    // A string goes through unconverted, so that the checks of a set message judge the hex form
    // themselves.
    QTest::newRow("String") << quint32(SparkplugCodec::String) << QJsonValue(QStringLiteral("0x1234")) << QByteArray("0x1234");
    // A null metric still carries its name, alias and datatype, which commandValues() compares for
    // this row too. Only the set text is empty.
    QTest::newRow("null: no value") << quint32(SparkplugCodec::UInt16) << QJsonValue() << QByteArray();
}

void TestGatewayOutputs::commandValues()
{
    QFETCH(quint32, datatype);
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, set);
    const SparkplugCodec::Command command = roundTrip(datatype, value);
    QCOMPARE(command.name, QStringLiteral("x"));
    QVERIFY(command.has_alias);
    QCOMPARE(command.alias, quint64(7));
    QCOMPARE(command.datatype, datatype);
    // The second argument is the datatype of the tag to be written. Here it equals the one sent;
    // commandsThroughTheSetChecks() lets the two differ.
    QCOMPARE(SparkplugCodec::setPayload(command, datatype), set);
}

// A command's value is a set message's payload: the same checks decide.
void TestGatewayOutputs::commandsThroughTheSetChecks()
{
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("speed"), "D", 100) << tag(QStringLiteral("temp"), "D", 101, ValueCodec::S16)
              << tag(QStringLiteral("run"), "M", 8);
    // Follows a host's command all the way: the value is sent as sent_as, decoded, turned into set
    // text for a tag of type target, and then judged by WriteRequest::prepare() against the link's
    // tags. Each call has a request of its own, so nothing of an accepted write is left for the
    // next one.
    const auto write = [&](const QString &name, quint32 sent_as, const QJsonValue &value, quint32 target, QString *error) {
        WriteRequest request;
        return WriteRequest::prepare(link, name, SparkplugCodec::setPayload(roundTrip(sent_as, value), target), false,
                                     &request, error);
    };
    QString error;
    QVERIFY(write(QStringLiteral("temp"), SparkplugCodec::Int16, -5, SparkplugCodec::Int16, &error));
    QVERIFY(write(QStringLiteral("run"), SparkplugCodec::Boolean, true, SparkplugCodec::Boolean, &error));
    // -5 sent as Int16 to an unsigned tag reads as its 32-bit pattern: out of range.
    QVERIFY(!write(QStringLiteral("speed"), SparkplugCodec::Int16, -5, SparkplugCodec::UInt16, &error));
    // The number in the message is 4294967296 - 5 = 4294967291. The range in it is that of speed's
    // format, a 16-bit unsigned word.
    QVERIFY2(error.contains(QLatin1String("4294967291 is out of range (0 to 65535)")), qPrintable(error));
    // A fraction for a whole-number tag is refused, not rounded to 1 or 2. The NaN below it has to
    // be refused as well, whatever text it takes on the way.
    QVERIFY(!write(QStringLiteral("speed"), SparkplugCodec::Float, 1.5, SparkplugCodec::UInt16, &error));
    QVERIFY(!write(QStringLiteral("speed"), SparkplugCodec::Double, std::nan(""), SparkplugCodec::UInt16, &error));
    // A metric without a value is an empty set message: refused.
    QVERIFY(!write(QStringLiteral("speed"), SparkplugCodec::UInt16, QJsonValue(), SparkplugCodec::UInt16, &error));
}

void TestGatewayOutputs::untrustedCommands_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");   // empty: accepted

    // Zero bytes are a valid protobuf message in which no field is set, so this is accepted and
    // gives an empty list, not an error.
    QTest::newRow("empty: no metrics") << QByteArray() << QString();
    // Each of the three bytes has its top bit set, which in a protobuf varint means that another
    // byte follows. The first field key thus runs off the end of the data.
    QTest::newRow("not protobuf") << QByteArray("\xff\xff\xff", 3) << QStringLiteral("the payload is not a Sparkplug B payload");
    // 0x12 is the key of field 2, length-delimited (2 x 8 + 2), which is where a Sparkplug payload
    // holds its metrics. Its length 0x40 promises 64 bytes, but two follow, so the decoder must
    // compare the length with what is left before it reads.
    QTest::newRow("length past the end") << QByteArray("\x12\x40\x0a\x01", 4)
                                         << QStringLiteral("the payload is not a Sparkplug B payload");
    QTest::newRow("JSON") << QByteArray("{\"metrics\":[]}") << QStringLiteral("the payload is not a Sparkplug B payload");
    // One byte past the limit. Zero bytes are no valid message either, since field number 0 does
    // not exist, so getting the size message shows that the size is judged before the content. The
    // text spells the limit out and has to change together with kMaxCommandBytes.
    QTest::newRow("too large") << QByteArray(SparkplugCodec::kMaxCommandBytes + 1, '\0')
                               << QStringLiteral("the payload has 65537 bytes, more than 65536");
}

void TestGatewayOutputs::untrustedCommands()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QList<SparkplugCodec::Command> commands;
    QString reason;
    QCOMPARE(SparkplugCodec::decodeCommands(bytes, &commands, &reason), error.isEmpty());
    // Compared in accepted rows too: a successful decode must leave the reason empty.
    QCOMPARE(reason, error);
    if (error.isEmpty())
        QVERIFY(commands.isEmpty());
}

void TestGatewayOutputs::dataTypes_data()
{
    QTest::addColumn<QString>("device");
    // The format travels as an int, which Qt Test knows without a metatype declaration for the
    // enum; dataTypes() casts it back.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("datatype");

    QTest::newRow("bit") << QStringLiteral("M") << int(ValueCodec::Default) << QStringLiteral("Boolean");
    QTest::newRow("u16") << QStringLiteral("D") << int(ValueCodec::U16) << QStringLiteral("UInt16");
    QTest::newRow("s16") << QStringLiteral("D") << int(ValueCodec::S16) << QStringLiteral("Int16");
    // Hex and Bits only change how a word is shown as text. As a metric it stays a number, so both
    // give UInt16.
    QTest::newRow("hex") << QStringLiteral("D") << int(ValueCodec::Hex) << QStringLiteral("UInt16");
    QTest::newRow("bits") << QStringLiteral("D") << int(ValueCodec::Bits) << QStringLiteral("UInt16");
    QTest::newRow("u32") << QStringLiteral("D") << int(ValueCodec::U32) << QStringLiteral("UInt32");
    QTest::newRow("s32") << QStringLiteral("D") << int(ValueCodec::S32) << QStringLiteral("Int32");
    QTest::newRow("float") << QStringLiteral("D") << int(ValueCodec::Float) << QStringLiteral("Float");
    // The Default format follows the device: a bit on M, and a double word on CL, hence UInt32
    // without naming u32.
    QTest::newRow("CL") << QStringLiteral("CL") << int(ValueCodec::Default) << QStringLiteral("UInt32");
}

void TestGatewayOutputs::dataTypes()
{
    QFETCH(QString, device);
    QFETCH(int, format);
    QFETCH(QString, datatype);
    const TagConfig config = tag(QStringLiteral("t"), device.toLatin1().constData(), 200, ValueCodec::Format(format));
    QCOMPARE(SparkplugCodec::dataTypeName(SparkplugCodec::dataTypeOf(config)), datatype);
}

void TestGatewayOutputs::discoveryIds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");

    // The rule behind this table: ASCII letters and digits stay, and every other byte of the
    // name's UTF-8 form becomes '-' and two lowercase hex digits. A space is byte 0x20, so "set
    // point" becomes "set-20point".
    QTest::newRow("letters and digits") << QStringLiteral("speed2") << QStringLiteral("speed2");
    QTest::newRow("space") << QStringLiteral("set point") << QStringLiteral("set-20point");
    // The underscore is escaped because a config topic joins link and tag with one, as in
    // line1_speed. Left as it is, link a with tag b_c and link a_b with tag c would share a topic.
    QTest::newRow("underscore") << QStringLiteral("a_b") << QStringLiteral("a-5fb");
    // The escape character is escaped as well (0x2d), so a tag really named "a-5fb" does not take
    // the id of "a_b".
    QTest::newRow("an escape's own text") << QStringLiteral("a-5fb") << QStringLiteral("a-2d5fb");
    QTest::newRow("prefix levels") << QStringLiteral("site/plant") << QStringLiteral("site-2fplant");
    // One character, two bytes in UTF-8 (c3 bc), so two escapes.
    QTest::newRow("UTF-8") << QStringLiteral("\u00fc") << QStringLiteral("-c3-bc");
}

void TestGatewayOutputs::discoveryIds()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QCOMPARE(HomeAssistantDiscovery::idOf(name), id);
}

void TestGatewayOutputs::ownAndStaleConfigs()
{
    GatewayConfig config;
    config.topic_prefix = QStringLiteral("plant");
    config.homeassistant.enabled = true;
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("speed"), "D", 100) << tag(QStringLiteral("run"), "M", 8);
    // Whether a tag can be written decides its kind of entity: read-only speed becomes a sensor,
    // writable run a switch. This has to happen before the link is appended below, because the
    // list takes a copy.
    link.tags[0].writable = false;
    config.links << link;
    const HomeAssistantDiscovery discovery(config);
    QCOMPARE(discovery.configs().size(), 2);
    QCOMPARE(discovery.configs().at(0).topic, QStringLiteral("homeassistant/sensor/plant/line1_speed/config"));
    QCOMPARE(discovery.configs().at(1).topic, QStringLiteral("homeassistant/switch/plant/line1_run/config"));
    // The wildcards stand for the kind of entity and for the link and tag, so a subscription to
    // this filter also brings retained configs of tags that are no longer configured. Without
    // that, isStale() would have nothing to judge.
    QCOMPARE(discovery.ownConfigs(), QStringLiteral("homeassistant/+/plant/+/config"));

    const QString gone = QStringLiteral("homeassistant/number/plant/line1_level/config");
    QVERIFY(discovery.isOwn(gone));
    // Stale means a topic of this gateway's shape, with a payload, that none of the current
    // configs uses. The payload's content does not matter, so "{}" is enough here. An empty
    // payload is how MQTT removes a retained message.
    QVERIFY(discovery.isStale(gone, "{}"));
    QVERIFY(!discovery.isStale(gone, QByteArray()));   // already removed
    QVERIFY(!discovery.isStale(discovery.configs().at(0).topic, "{}"));
    // The three refusals each break one part of the pattern: another prefix in the third level, a
    // last level other than config, and one level too many. Taking any of them as own could end in
    // removing what somebody else published.
    QVERIFY(!discovery.isOwn(QStringLiteral("homeassistant/sensor/other/line1_speed/config")));
    QVERIFY(!discovery.isOwn(QStringLiteral("homeassistant/sensor/plant/line1_speed/state")));
    QVERIFY(!discovery.isOwn(QStringLiteral("homeassistant/sensor/plant/x/line1_speed/config")));
}

// A scaled tag is a Double metric and a number entity in engineering units,
// both with its unit; a bit published as text is discovered with its words.
void TestGatewayOutputs::engineeringValuesInOutputs()
{
    GatewayConfig config;
    config.topic_prefix = QStringLiteral("plant");
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("temp"), "D", 100, ValueCodec::S16) << tag(QStringLiteral("run"), "M", 8)
              << tag(QStringLiteral("door"), "M", 9) << tag(QStringLiteral("mask"), "D", 102, ValueCodec::Hex);
    QString error;
    // The scale is parsed from text, which keeps 0.1 an exact decimal. The value of a raw word is
    // raw x 0.1 - 40, and the limits and the written bytes further down follow from that.
    QVERIFY(LinearScale::parse(QStringLiteral("0.1"), QStringLiteral("-40"), &link.tags[0].scale, &error));
    link.tags[0].unit = QStringLiteral("\u00b0C");
    link.tags[1].bit_form = TagConfig::BitText;
    link.tags[1].on_text = QStringLiteral("An");
    // Bare values: the state is the payload itself, the attributes on <tag>/status.
    link.tags[2].bit_form = TagConfig::BitBoolean;
    link.tags[2].payload = TagConfig::ValuePayload;
    link.tags[2].writable = false;
    link.tags[3].payload = TagConfig::ValuePayload;
    // The list takes a copy of the link, so every change to its tags has to come before this line;
    // later ones would not reach the discovery configs.
    config.links << link;
    QCOMPARE(SparkplugCodec::dataTypeName(SparkplugCodec::dataTypeOf(link.tags.at(0))), QStringLiteral("Double"));
    QCOMPARE(SparkplugCodec::dataTypeName(SparkplugCodec::dataTypeOf(link.tags.at(1))), QStringLiteral("Boolean"));
    // A host's Double command comes as the set text the scale takes back.
    const SparkplugCodec::Command command = roundTrip(SparkplugCodec::Double, QJsonValue(-37.7));
    QCOMPARE(SparkplugCodec::setPayload(command, SparkplugCodec::Double), QByteArray("-37.7"));
    WriteRequest write;
    QVERIFY2(WriteRequest::prepare(link, QStringLiteral("temp"), SparkplugCodec::setPayload(command, SparkplugCodec::Double),
                                   false, &write, &error), qPrintable(error));
    // (-37.7 + 40) / 0.1 = 23, which is 0x0017 and goes out low byte first as 17 00.
    QCOMPARE(write.data.toHex(), QByteArray("1700"));

    const HomeAssistantDiscovery discovery(config);
    // One config for each tag, in the order of the tags, so the indexes 0 to 3 below are temp,
    // run, door and mask.
    QCOMPARE(discovery.configs().size(), 4);
    const QJsonObject temp = QJsonDocument::fromJson(discovery.configs().at(0).payload).object();
    QCOMPARE(temp.value(QLatin1String("unit_of_measurement")), QJsonValue(QStringLiteral("\u00b0C")));
    // The limits are those of the signed word put through the scale: -32768 x 0.1 - 40 = -3316.8
    // and 32767 x 0.1 - 40 = 3236.7. The step is one raw unit, 0.1, so a value picked in steps
    // from min always has a raw value.
    QCOMPARE(temp.value(QLatin1String("min")), QJsonValue(-3316.8));
    QCOMPARE(temp.value(QLatin1String("max")), QJsonValue(3236.7));
    QCOMPARE(temp.value(QLatin1String("step")), QJsonValue(0.1));
    const QJsonObject run = QJsonDocument::fromJson(discovery.configs().at(1).payload).object();
    QCOMPARE(run.value(QLatin1String("state_on")), QJsonValue(QStringLiteral("An")));
    // Only the word for on was changed, so the word for off stays the default.
    QCOMPARE(run.value(QLatin1String("state_off")), QJsonValue(QStringLiteral("OFF")));
    QVERIFY(!run.contains(QLatin1String("unit_of_measurement")));
    const QJsonObject door = QJsonDocument::fromJson(discovery.configs().at(2).payload).object();
    QCOMPARE(door.value(QLatin1String("payload_on")), QJsonValue(QStringLiteral("true")));
    // A bare payload is the state itself, so there is nothing to pick out of a JSON object and no
    // template is given.
    QVERIFY(!door.contains(QLatin1String("value_template")));
    QCOMPARE(door.value(QLatin1String("state_topic")), QJsonValue(QStringLiteral("plant/line1/door")));
    QCOMPARE(door.value(QLatin1String("json_attributes_topic")), QJsonValue(QStringLiteral("plant/line1/door/status")));
    const QJsonObject mask = QJsonDocument::fromJson(discovery.configs().at(3).payload).object();
    // A hex tag publishes text such as 0x00FF, while a number entity needs a number, so the
    // template converts it even though the payload is bare.
    QCOMPARE(mask.value(QLatin1String("value_template")), QJsonValue(QStringLiteral("{{ value | int(base=16) }}")));
}

void TestGatewayOutputs::arraysInOutputs_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("datatype");
    QTest::addColumn<QJsonArray>("values");
    QTest::addColumn<QByteArray>("bytes");   // hex of bytes_value

    // Array elements are packed low byte first: 1 is 01 00, and -2 is 0xfffe, so fe ff.
    QTest::newRow("s16") << "D" << int(ValueCodec::S16) << "1" << "Int16Array" << QJsonArray{1, -2} << QByteArray("0100feff");
    QTest::newRow("u16") << "D" << int(ValueCodec::U16) << "1" << "UInt16Array" << QJsonArray{65535, 2} << QByteArray("ffff0200");
    // The elements are hex text in JSON but have to be packed as numbers: 0x1234 becomes 34 12.
    QTest::newRow("hex") << "D" << int(ValueCodec::Hex) << "1" << "UInt16Array" << QJsonArray{QStringLiteral("0x1234"), QStringLiteral("0x0001")}
                         << QByteArray("34120100");
    QTest::newRow("u32") << "D" << int(ValueCodec::U32) << "1" << "UInt32Array" << QJsonArray{4294967295.0, 0}
                         << QByteArray("ffffffff00000000");
    QTest::newRow("s32") << "D" << int(ValueCodec::S32) << "1" << "Int32Array" << QJsonArray{-1, 2} << QByteArray("ffffffff02000000");
    QTest::newRow("float") << "D" << int(ValueCodec::Float) << "1" << "FloatArray" << QJsonArray{1.5, -1} << QByteArray("0000c03f000080bf");
    // The values are in engineering units already. A scale other than 1 makes the elements 8-byte
    // doubles although the tag is a 16-bit word: 0.5 is 3fe0000000000000, low byte first.
    QTest::newRow("scaled") << "D" << int(ValueCodec::U16) << "0.5" << "DoubleArray" << QJsonArray{0.5, 1}
                            << QByteArray("000000000000e03f000000000000f03f");
    // Nine bits: the count as four bytes, 09 00 00 00, then 1011 0000 as b0, and the ninth bit
    // alone at the top of a second byte as 80. The count is needed because the padding looks the
    // same as bits that are off.
    QTest::newRow("bits: count, then from the high bit") << "M" << int(ValueCodec::Default) << "1" << "BooleanArray"
                                                         << QJsonArray{1, 0, 1, 1, 0, 0, 0, 0, 1} << QByteArray("09000000b080");
}

// A tag of several values is a Sparkplug array and no Home Assistant entity.
void TestGatewayOutputs::arraysInOutputs()
{
    QFETCH(QString, device);
    QFETCH(int, format);
    QFETCH(QString, scale);
    QFETCH(QString, datatype);
    QFETCH(QJsonArray, values);
    QFETCH(QByteArray, bytes);
    TagConfig config = tag(QStringLiteral("t"), device.toLatin1().constData(), 200, ValueCodec::Format(format));
    // The count makes the tag an array. It is taken from the row's values, so the type, the metric
    // and the expected bytes speak of the same number of elements.
    config.count = values.size();
    QString error;
    QVERIFY(LinearScale::parse(scale, QStringLiteral("0"), &config.scale, &error));
    const quint32 type = SparkplugCodec::dataTypeOf(config);
    QCOMPARE(SparkplugCodec::dataTypeName(type), datatype);
    SparkplugCodec::Payload payload;
    SparkplugCodec::Metric metric;
    metric.alias = 1;
    metric.has_alias = true;
    metric.datatype = type;
    metric.value = values;
    payload.metrics << metric;
    // bytes_value is field 16, length-delimited: 0x82 0x01, its length, the bytes.
    const QByteArray field = QByteArray::fromHex("8201") + char(bytes.size() / 2) + QByteArray::fromHex(bytes);
    // Looks for key, length and data together and leaves the order of the other fields open. The
    // length is added as a single byte, which is right for up to 127 bytes; the longest row has
    // 16.
    QVERIFY2(SparkplugCodec::encode(payload).contains(field), SparkplugCodec::encode(payload).toHex().constData());

    GatewayConfig gateway;
    gateway.topic_prefix = QStringLiteral("plant");
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << config << tag(QStringLiteral("one"), "D", 300);
    gateway.links << link;
    // Two tags, one config: only the single-valued tag "one" is discovered.
    QCOMPARE(HomeAssistantDiscovery(gateway).configs().size(), 1);
}

// Starts the tests under a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestGatewayOutputs)
#include "tst_gateway_outputs.moc"
