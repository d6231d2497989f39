// Home Assistant MQTT discovery: the retained configs checked against the
// documented discovery schema (topic form, the keys each component needs,
// availability from the gateway's and the link's state, unique ids), and a
// tag gone from the configuration taking its config with it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

// The other tests cut this text by line number, counted from 0: speed, set point, raw, alarm, run.
// Moving or inserting a line changes which tags they drop. The space in "set point" is deliberate
// input for the topic escaping.
const QString kTags = QStringLiteral(
    "      - {name: speed, device: D, number: 100}\n"
    "      - {name: set point, device: D, number: 101, format: s16, writable: true}\n"
    "      - {name: raw, device: D, number: 102, format: hex, writable: true}\n"
    "      - {name: alarm, device: M, number: 8}\n"
    "      - {name: run, device: M, number: 9, writable: true}\n");

// The tags text goes straight under "tags:", so its lines must bring their own indentation. The
// slash in the prefix cannot stand in a node id and appears there as -2f, its hex code: site/plant
// becomes site-2fplant.
QString config(const QString &tags)
{
    return QStringLiteral("topic_prefix: site/plant\nhomeassistant: {discovery_prefix: ha}\nlinks:\n"
                          "  - name: line1\n    tcp: 127.0.0.1:{port0}\n    tags:\n") + tags;
}

// The latest retained config on each discovery topic.
QMap<QString, QByteArray> configs(MqttProbe &probe)
{
    // A later message on a topic replaces the earlier one, so the map ends with the newest
    // payload. An emptied config stays in the map with an empty payload, and callers that want the
    // live ones must skip it. Keys come out sorted.
    QMap<QString, QByteArray> latest;
    for (const MqttProbe::Message &message : probe.messages()) {
        if (message.topic.startsWith(QLatin1String("ha/")))
            latest.insert(message.topic, message.payload);
    }
    return latest;
}
} // namespace

// Each test builds its own rig with a new broker, so retained configs from one test do not reach
// the next.
class TestGatewayDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void configsFollowTheSchema();
    void goneTagLosesItsConfig();
    void reloadFollowsTheTags();
};

void TestGatewayDiscovery::configsFollowTheSchema()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    // A watcher from the start tells when all five configs are on the broker
    // (the gateway's online line may come before it has published them).
    MqttProbe watcher;
    QVERIFY(watcher.connect(rig.broker().port(), QStringLiteral("ha/#")));
    QVERIFY(rig.startGateway(rig.writeConfig(config(kTags))));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("line1: online"), kWaitMs));
    // Counts distinct topics rather than messages, so a config published twice does not end the
    // wait early.
    QTRY_VERIFY_WITH_TIMEOUT(configs(watcher).size() == 5, kWaitMs);
    // A client that comes later gets the retained configs.
    QVERIFY(rig.connectProbe(QStringLiteral("ha/#")));
    // The second client is needed for the retained check below: a broker sets that flag on
    // messages it delivers for a new subscription, while the watcher, already subscribed, gets the
    // same configs as live messages with the flag clear.
    QTRY_COMPARE_WITH_TIMEOUT(rig.probe().count(), 5, kWaitMs);
    const QList<MqttProbe::Message> messages = rig.probe().messages();

    // <discovery prefix>/<component>/<node id>/<object id>/config, ids of [a-zA-Z0-9_-].
    const QRegularExpression topic_form(QStringLiteral("^ha/(sensor|binary_sensor|number|switch)/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/config$"));
    // Expected component by tag name: a register gives a sensor or, when writable, a number; a bit
    // gives a binary_sensor or, when writable, a switch.
    const QMap<QString, QString> components{{QStringLiteral("speed"), QStringLiteral("sensor")},
                                            {QStringLiteral("set point"), QStringLiteral("number")},
                                            {QStringLiteral("raw"), QStringLiteral("number")},
                                            {QStringLiteral("alarm"), QStringLiteral("binary_sensor")},
                                            {QStringLiteral("run"), QStringLiteral("switch")}};
    QSet<QString> unique_ids;
    for (const MqttProbe::Message &message : messages) {
        QVERIFY(message.retained);
        const QRegularExpressionMatch match = topic_form.match(message.topic);
        QVERIFY2(match.hasMatch(), qPrintable(message.topic));
        const QJsonObject config = message.json();
        const QString name = config.value(QLatin1String("name")).toString();
        // A name that is not in the map yields an empty string, which cannot equal the captured
        // component, so an unexpected entity fails here.
        QCOMPARE(match.captured(1), components.value(name));
        // State topics keep the tag name as it is, as in "site/plant/line1/set point"; the
        // escaping applies to the discovery topic alone.
        const QString state = QStringLiteral("site/plant/line1/") + name;
        QCOMPARE(config.value(QLatin1String("state_topic")).toString(), state);
        QVERIFY(config.value(QLatin1String("value_template")).toString().contains(QLatin1String("value_json.value")));
        unique_ids.insert(config.value(QLatin1String("unique_id")).toString());
        // Writable entities: the set topic, switches with their payloads, numbers with their range.
        const bool writable = match.captured(1) == QLatin1String("number") || match.captured(1) == QLatin1String("switch");
        // A missing key reads as an empty string, so for a sensor or binary_sensor this demands
        // that there is no command topic.
        QCOMPARE(config.value(QLatin1String("command_topic")).toString(), writable ? state + QStringLiteral("/set") : QString());
        if (match.captured(1) == QLatin1String("number")) {
            QVERIFY(config.value(QLatin1String("min")).isDouble() && config.value(QLatin1String("max")).isDouble());
            QVERIFY(config.value(QLatin1String("min")).toDouble() < config.value(QLatin1String("max")).toDouble());
        }
        if (match.captured(1) == QLatin1String("switch") || match.captured(1) == QLatin1String("binary_sensor")) {
            // The payloads must be JSON strings: toString on the number 1 gives an empty string
            // and fails.
            QCOMPARE(config.value(QLatin1String("payload_on")).toString(), QStringLiteral("1"));
            QCOMPARE(config.value(QLatin1String("payload_off")).toString(), QStringLiteral("0"));
        }
        // Available while the gateway and its link are both online.
        QCOMPARE(config.value(QLatin1String("availability_mode")).toString(), QStringLiteral("all"));
        const QJsonArray availability = config.value(QLatin1String("availability")).toArray();
        // Fixes the length before the entries are read by position: the gateway's topic first, the
        // link's second.
        QCOMPARE(availability.size(), 2);
        QCOMPARE(availability.at(0).toObject().value(QLatin1String("topic")).toString(), QStringLiteral("site/plant/$gateway"));
        QCOMPARE(availability.at(1).toObject().value(QLatin1String("topic")).toString(), QStringLiteral("site/plant/line1/$state"));
        QVERIFY(availability.at(1).toObject().value(QLatin1String("value_template")).toString().contains(QLatin1String("value_json.state")));
        for (const QJsonValue &entry : availability) {
            QCOMPARE(entry.toObject().value(QLatin1String("payload_available")).toString(), QStringLiteral("online"));
            QCOMPARE(entry.toObject().value(QLatin1String("payload_not_available")).toString(), QStringLiteral("offline"));
        }
        const QJsonObject device = config.value(QLatin1String("device")).toObject();
        QCOMPARE(device.value(QLatin1String("name")).toString(), QStringLiteral("line1"));
        QCOMPARE(device.value(QLatin1String("identifiers")).toArray().size(), 1);
    }
    QCOMPARE(unique_ids.size(), 5);
    // The count alone would miss one config without an id: its empty string is a fifth distinct
    // value next to four real ids.
    QVERIFY(!unique_ids.contains(QString()));
    // A hex value is text; the number entity reads it as a number.
    const QJsonObject raw = QJsonDocument::fromJson(configs(rig.probe()).value(QStringLiteral("ha/number/site-2fplant/line1_raw/config"))).object();
    QVERIFY(raw.value(QLatin1String("value_template")).toString().contains(QLatin1String("int(base=16)")));
    QCOMPARE(rig.stopGateway(), 0);
}

// One probe stays connected across both gateway runs and collects the messages of both. The broker
// keeps running in between, so the second gateway meets the configs that the first one left
// retained.
void TestGatewayDiscovery::goneTagLosesItsConfig()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe(QStringLiteral("ha/#")));
    QVERIFY(rig.startGateway(rig.writeConfig(config(kTags))));
    QVERIFY(rig.probe().waitFor(QStringLiteral("ha/switch/site-2fplant/line1_run/config"), nullptr, kWaitMs));
    QCOMPARE(rig.stopGateway(), 0);

    // Started again without "run" and "set point": their configs are emptied, the others stay.
    const int from = rig.probe().count();
    QVERIFY(rig.startGateway(rig.writeConfig(config(kTags.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n')
                                                    + kTags.section(QLatin1Char('\n'), 2, 3) + QLatin1Char('\n')),
                                             QStringLiteral("fewer.yaml"))));
    MqttProbe::Message removed;
    QVERIFY(rig.probe().waitFor(QStringLiteral("ha/switch/site-2fplant/line1_run/config"), &removed, kWaitMs, QByteArray(), from));
    // The wait above takes the first message on the topic since the restart, so this also fails if
    // the config is published again before it is emptied.
    QVERIFY(removed.payload.isEmpty());
    // Here the empty payload is part of the condition, so the wait passes over a non-empty config
    // on this topic.
    QVERIFY(rig.probe().waitFor([&](const MqttProbe::Message &message) {
        return message.topic == QLatin1String("ha/number/site-2fplant/line1_set-20point/config") && message.payload.isEmpty();
    }, nullptr, kWaitMs, from));
    QCOMPARE(rig.stopGateway(), 0);
    QStringList left;
    const QMap<QString, QByteArray> latest = configs(rig.probe());
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        // An empty retained payload makes the broker delete what it held for the topic, so such
        // entries count as gone.
        if (!it.value().isEmpty())
            left << it.key();
    }
    // The order is that of the map's sorted keys, not of publishing: binary_sensor, number,
    // sensor.
    QCOMPARE(left, (QStringList{QStringLiteral("ha/binary_sensor/site-2fplant/line1_alarm/config"),
                                       QStringLiteral("ha/number/site-2fplant/line1_raw/config"),
                                       QStringLiteral("ha/sensor/site-2fplant/line1_speed/config")}));
}

// A reload that takes a tag away and adds one: the configs follow at once;
// one that would move the discovery topics is refused.
void TestGatewayDiscovery::reloadFollowsTheTags()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe(QStringLiteral("ha/#")));
    // The gateway keeps this path for its whole run. The later writeConfig calls give no file name
    // either, so they rewrite the file that SIGHUP makes it read again.
    const QString path = rig.writeConfig(config(kTags));
    QVERIFY(rig.startGateway(path));
    QVERIFY(rig.probe().waitFor(QStringLiteral("ha/switch/site-2fplant/line1_run/config"), nullptr, kWaitMs));

    const int from = rig.probe().count();
    rig.writeConfig(config(kTags.section(QLatin1Char('\n'), 0, 3) + QStringLiteral("\n      - {name: level, device: D, number: 103}\n")));
    rig.gateway().signal(SIGHUP);
    // Tags belong to their link, so taking one away and adding another counts as one changed link,
    // not as a removed and an added one.
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("info: reload: 0 links unchanged, 1 changed, 0 added, 0 removed\n"), kWaitMs));
    MqttProbe::Message removed;
    QVERIFY(rig.probe().waitFor(QStringLiteral("ha/switch/site-2fplant/line1_run/config"), &removed, kWaitMs, QByteArray(), from));
    QVERIFY(removed.payload.isEmpty());
    MqttProbe::Message added;
    QVERIFY(rig.probe().waitFor(QStringLiteral("ha/sensor/site-2fplant/line1_level/config"), &added, kWaitMs, QByteArray(), from));
    QCOMPARE(added.json().value(QLatin1String("state_topic")).toString(), QStringLiteral("site/plant/line1/level"));

    // This text also brings run back and drops level, but the reload is refused as a whole because
    // of the new prefix.
    rig.writeConfig(config(kTags).replace(QStringLiteral("discovery_prefix: ha"), QStringLiteral("discovery_prefix: ha2")));
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("error: reload refused, the running configuration stays: with "
                                                    "homeassistant on, a reload keeps the homeassistant block"), kWaitMs));
    // The exit code of 0 also shows that the gateway survived the refused reload and still stops
    // in the normal way.
    QCOMPARE(rig.stopGateway(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayDiscovery)
#include "tst_gateway_discovery.moc"
