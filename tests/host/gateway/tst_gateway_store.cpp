// The store of changes: while the broker is away (or the gateway is killed
// meanwhile) every change of a value waits in the store's file and reaches
// a subscriber afterwards, in order and with the time it was read; the
// store's bounds, a damaged file, the state folder, and the gateway with
// the store turned off. A real broker (keeping the subscriber's session
// over its restart), an emulated PLC whose memory the test changes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"
#include "PlcWriter.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;
constexpr int kChangeMs = 100;   // ten changes a second
const QString kSpeed = QStringLiteral("plant/line1/speed");

// The outage's length and how many tags change (the long run measures with more).
int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// speed (D100) and, with more tags, s1, s2, ... on the words after it, all read in one request.
QString speedLink(const QString &top = QString(), int tags = 1)
{
    QString text = top + QStringLiteral("topic_prefix: plant\nstats_every_ms: 1000\nlinks:\n  - name: line1\n"
                                        "    tcp: 127.0.0.1:{port0}\n    timeout_ms: 300\n    tags:\n"
                                        "      - {name: speed, device: D, number: 100, poll_ms: 20}\n");
    for (int i = 1; i < tags; ++i)
        text += QStringLiteral("      - {name: s%1, device: D, number: %2, poll_ms: 20}\n").arg(i).arg(100 + i);
    return text;
}

QString tagTopic(int index)
{
    return index == 0 ? QStringLiteral("plant/line1/speed") : QStringLiteral("plant/line1/s%1").arg(index);
}

QProcessEnvironment stateIn(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("STATE_DIRECTORY"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder);
    return environment;
}

struct Reading
{
    int value = 0;
    QDateTime time;
};

// The readings of a topic in the order they came, each payload once (a
// snapshot after a connection repeats the latest one as it was).
QList<Reading> readings(const QList<MqttProbe::Message> &messages, const QString &topic)
{
    QList<Reading> out;
    QSet<QByteArray> seen;
    for (const MqttProbe::Message &message : messages) {
        if (message.topic != topic || message.payload.isEmpty() || seen.contains(message.payload))
            continue;
        seen.insert(message.payload);
        const QJsonObject json = message.json();
        out.append({json.value(QLatin1String("value")).toInt(),
                    QDateTime::fromString(json.value(QLatin1String("time")).toString(), Qt::ISODateWithMs)});
    }
    return out;
}

QJsonObject storeStats(const MqttProbe::Message &stats)
{
    return stats.json().value(QLatin1String("store")).toObject();
}
} // namespace

class TestGatewayStore : public QObject
{
    Q_OBJECT

private slots:
    void outageLosesNoChange();
    void killedDuringAnOutage();
    void sizeBoundDropsTheOldest();
    void ageBoundDropsTheOldest();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void stateFolder_data();
    void stateFolder();
    void withoutStoreOnlyTheLatest();
    void repetitionsAreNotQueued();
    void reloadKeepsTheStore();

private:
    bool startRig(GatewayRig &rig, const QString &top = QString(),
                  const QProcessEnvironment &environment = QProcessEnvironment(), int tags = 1);
    // Each value written, kChangeMs apart, and (live) seen published.
    bool change(int from, int to, bool live);
    bool restartBroker(GatewayRig &rig);
    // The first stats after from whose store block satisfies match.
    bool waitForStore(GatewayRig &rig, const std::function<bool(const QJsonObject &)> &match, QJsonObject *store,
                      int from = 0);

    MosquittoBroker::Settings persistent_;
    GatewayRig *rig_ = nullptr;
    std::unique_ptr<PlcWriter> writer_;
    int tags_ = 1;
};

bool TestGatewayStore::startRig(GatewayRig &rig, const QString &top, const QProcessEnvironment &environment, int tags)
{
    rig_ = &rig;
    tags_ = tags;
    persistent_.persistent = true;
    rig.probe().setSession(QStringLiteral("store-subscriber"));
    writer_ = std::make_unique<PlcWriter>();
    return rig.startBroker(persistent_) && rig.startEmulator() && rig.connectProbe(QStringLiteral("plant/#"))
           && rig.startGateway(rig.writeConfig(speedLink(top, tags)), {}, environment)
           && rig.waitForJson(kSpeed, QStringLiteral("value"), 0) && writer_->connect(rig.emulatorPort(0));
}

bool TestGatewayStore::change(int from, int to, bool live)
{
    for (int value = from; value <= to; ++value) {
        QByteArray words;
        for (int i = 0; i < tags_; ++i)
            words += QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8));
        if (!writer_->write(1, 0x1CC8, words))
            return false;
        if (live && !rig_->waitForJson(kSpeed, QStringLiteral("value"), value))
            return false;
        QTest::qWait(kChangeMs);
    }
    return true;
}

bool TestGatewayStore::restartBroker(GatewayRig &rig)
{
    return rig.startBroker(persistent_) && rig.connectProbe(QStringLiteral("plant/#"));
}

bool TestGatewayStore::waitForStore(GatewayRig &rig, const std::function<bool(const QJsonObject &)> &match,
                                    QJsonObject *store, int from)
{
    MqttProbe::Message stats;
    const bool found = rig.probe().waitFor([&](const MqttProbe::Message &message) {
        if (message.topic != QLatin1String("plant/$gateway/stats"))
            return false;
        *store = storeStats(message);   // the latest seen, should none match
        return match(*store);
    }, &stats, kWaitMs, from);
    if (!found)
        qWarning("the latest stats: %s", QJsonDocument(*store).toJson(QJsonDocument::Compact).constData());
    return found;
}

// Three seconds without the broker: every change reaches the subscriber,
// in order, each with the time it was read; the retained topic ends on the
// latest. (The long run: 30 s, more tags, and the figures.)
void TestGatewayStore::outageLosesNoChange()
{
    const int outage_changes = setting("VIGORVH_STORE_OUTAGE_S", 3) * 1000 / kChangeMs;
    const int tags = qMin(setting("VIGORVH_STORE_TAGS", 1), 100);
    GatewayRig rig;
    const QString store = rig.path(QStringLiteral("state/vigorvh-gateway/store.sqlite"));
    QVERIFY(startRig(rig, QString(), stateIn(rig.path(QStringLiteral("state"))), tags));
    QVERIFY(change(1, 5, true));
    rig.probe().disconnect();
    rig.broker().stop();
    const QDateTime away = QDateTime::currentDateTime();
    const int last_away = 5 + outage_changes;
    QVERIFY(change(6, last_away, false));
    const QDateTime back = QDateTime::currentDateTime();
    const qint64 file_bytes = QFileInfo(store).size();
    const qint64 wal_bytes = QFileInfo(store + QStringLiteral("-wal")).size();
    QVERIFY(restartBroker(rig));
    QVERIFY(change(last_away + 1, last_away + 5, true));
    for (int tag = 1; tag < tags; ++tag)
        QVERIFY(rig.waitForJson(tagTopic(tag), QStringLiteral("value"), last_away + 5));

    QStringList expected;
    for (int value = 0; value <= last_away + 5; ++value)
        expected << QString::number(value);
    const QList<MqttProbe::Message> messages = rig.probe().messages();
    int delivered = 0;
    for (int tag = 0; tag < tags; ++tag) {
        const QList<Reading> seen = readings(messages, tagTopic(tag));
        QStringList values;
        for (const Reading &reading : seen)
            values << QString::number(reading.value);
        QCOMPARE(values, expected);
        for (int i = 1; i < seen.size(); ++i) {
            QVERIFY(seen.at(i - 1).time < seen.at(i).time);
            if (seen.at(i).value >= 6 && seen.at(i).value <= last_away) {
                QVERIFY2(seen.at(i).time >= away && seen.at(i).time <= back,
                         qPrintable(seen.at(i).time.toString(Qt::ISODateWithMs)));
                ++delivered;
            }
        }
    }
    // What the broker retains is the latest value.
    MqttProbe fresh;
    QVERIFY(fresh.connect(rig.broker().port(), kSpeed));
    MqttProbe::Message retained;
    QVERIFY(fresh.waitFor(kSpeed, &retained, kWaitMs));
    QVERIFY(retained.retained);
    QCOMPARE(retained.json().value(QLatin1String("value")).toInt(), last_away + 5);
    QJsonObject counted;
    QVERIFY(waitForStore(rig, [&](const QJsonObject &store) {
        return store.value(QLatin1String("replayed")).toInt() >= outage_changes * tags;
    }, &counted));
    QCOMPARE(counted.value(QLatin1String("dropped")).toInt(), 0);
    QCOMPARE(rig.stopGateway(), 0);

    // The figures: what the outage made and what came of it, the file, the replay.
    qint64 first_ns = 0;
    qint64 last_ns = 0;
    for (const MqttProbe::Message &message : messages) {
        const QDateTime time = QDateTime::fromString(message.json().value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
        if (message.topic.startsWith(QLatin1String("plant/line1/s")) && time >= away && time <= back) {
            first_ns = first_ns == 0 ? message.arrival_ns : first_ns;
            last_ns = message.arrival_ns;
        }
    }
    const int made = outage_changes * tags;
    const double replay_ms = double(last_ns - first_ns) / 1e6;
    // Closed, the file holds the pages of the backlog at its largest (free now).
    const qint64 pages_bytes = QFileInfo(store).size();
    qInfo("outage of %.1f s: %d changes made, %d delivered, %d lost; store at the end of the outage %lld bytes and "
          "%lld of write-ahead log; its pages %lld bytes (%lld per 1000 changes); replayed in %.0f ms (%.0f changes/s)",
          double(away.msecsTo(back)) / 1000, made, delivered, made - delivered, file_bytes, wal_bytes, pages_bytes,
          pages_bytes * 1000 / qMax(1, made), replay_ms, replay_ms > 0 ? made * 1000.0 / replay_ms : 0.0);
}

// Killed while the broker is away and started again before it returns:
// what the first one had queued goes out too (a repetition is allowed).
void TestGatewayStore::killedDuringAnOutage()
{
    GatewayRig rig;
    const QProcessEnvironment environment = stateIn(rig.path(QStringLiteral("state")));
    QVERIFY(startRig(rig, QString(), environment));
    rig.probe().disconnect();
    rig.broker().stop();
    QVERIFY(change(1, 10, false));
    rig.gateway().signal(SIGKILL);
    QVERIFY(rig.gateway().finish(kWaitMs).finished);
    QVERIFY(rig.startGateway(rig.path(QStringLiteral("gateway.yaml")), {}, environment));
    const QString store = rig.path(QStringLiteral("state/vigorvh-gateway/store.sqlite"));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral(" changes wait in %1 from before; they go first once the broker "
                                                    "is connected").arg(store), kWaitMs));
    QVERIFY(change(11, 13, false));
    QVERIFY(restartBroker(rig));
    QVERIFY(rig.waitForJson(kSpeed, QStringLiteral("value"), 13));

    const QList<Reading> seen = readings(rig.probe().messages(), kSpeed);
    QList<int> distinct;
    for (int i = 0; i < seen.size(); ++i) {
        if (i > 0) {
            QVERIFY(seen.at(i - 1).value <= seen.at(i).value);
            QVERIFY(seen.at(i - 1).time <= seen.at(i).time);
        }
        if (distinct.isEmpty() || distinct.last() != seen.at(i).value)
            distinct << seen.at(i).value;
    }
    QList<int> expected;
    for (int value = 0; value <= 13; ++value)
        expected << value;
    QCOMPARE(distinct, expected);
    QCOMPARE(rig.stopGateway(), 0);
}

// A store of 1 MiB and more changes than that: the oldest go, the stats
// count them, one log line says so; the newest arrive.
void TestGatewayStore::sizeBoundDropsTheOldest()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker() && rig.startEmulator());
    QString tags;
    for (int i = 0; i < 16; ++i)
        tags += QStringLiteral("      - {name: t%1, device: D, number: %2, count: 50, poll_ms: 20}\n").arg(i).arg(100 + 50 * i);
    const QString config = rig.writeConfig(QStringLiteral("topic_prefix: plant\nstats_every_ms: 1000\nstore: {max_mb: 1}\n"
                                                          "links:\n  - name: line1\n    tcp: 127.0.0.1:{port0}\n    tags:\n")
                                           + tags);
    const QProcessEnvironment environment = stateIn(rig.path(QStringLiteral("state")));
    QVERIFY(rig.startGateway(config, {}, environment));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("broker: connected"), kWaitMs));
    rig.broker().stop();
    PlcWriter writer;
    QVERIFY(writer.connect(rig.emulatorPort(0)));
    const QString store = rig.path(QStringLiteral("state/vigorvh-gateway/store.sqlite"));
    const QString line = QStringLiteral("store: %1 holds max_mb (1 MiB): the oldest changes go unsent (counted in "
                                        "stats as store.dropped)").arg(store);
    // Rounds of new values in all 800 words, until the store is full and some more.
    int round = 1;
    int rounds_after = -1;
    for (; round < 2000 && rounds_after < 20; ++round) {
        const QByteArray words = QByteArray(2, char(round & 0x7F)).repeated(127);
        for (int offset = 0; offset < 1600; offset += words.size())
            QVERIFY(writer.write(1, 0x1CC8 + offset, words.left(qMin<int>(words.size(), 1600 - offset))));
        QTest::qWait(25);
        if (rounds_after >= 0 || rig.gateway().standardError().contains(line.toUtf8()))
            ++rounds_after;
    }
    QVERIFY2(rounds_after >= 0, rig.gateway().standardError().constData());
    QVERIFY(QFileInfo(store).size() < 3 * 1024 * 1024);
    QVERIFY(rig.startBroker() && rig.connectProbe(QStringLiteral("plant/#")));
    const int last = (round - 1) & 0x7F;
    const int word = last | (last << 8);
    MqttProbe::Message latest;
    QVERIFY(rig.probe().waitFor([&](const MqttProbe::Message &message) {
        return message.topic == QLatin1String("plant/line1/t15")
               && message.json().value(QLatin1String("value")).toArray().first().toInt() == word;
    }, &latest, kWaitMs));
    QJsonObject counted;
    QVERIFY(waitForStore(rig, [](const QJsonObject &store) {
        return store.value(QLatin1String("dropped")).toInt() > 0 && store.value(QLatin1String("queued")).toInt() == 0;
    }, &counted));
    QCOMPARE(rig.stopGateway(), 0);
    const QStringList lines = GatewayProcess::Result{true, 0, {}, rig.gateway().standardError()}.errLines();
    QCOMPARE(lines.filter(QStringLiteral("store:")), QStringList{QStringLiteral("vigorvh-gateway: warning: ") + line});
}

// max_age_s 1 and a three-second outage: the changes older than a second
// go, counted, with one line; the latest value arrives all the same.
void TestGatewayStore::ageBoundDropsTheOldest()
{
    GatewayRig rig;
    QVERIFY(startRig(rig, QStringLiteral("store: {max_age_s: 1}\n"), stateIn(rig.path(QStringLiteral("state")))));
    rig.probe().disconnect();
    rig.broker().stop();
    QVERIFY(change(1, 30, false));
    QVERIFY(restartBroker(rig));
    QVERIFY(rig.waitForJson(kSpeed, QStringLiteral("value"), 30));
    for (const Reading &reading : readings(rig.probe().messages(), kSpeed))
        QVERIFY2(reading.value == 0 || reading.value > 10, qPrintable(QString::number(reading.value)));
    QJsonObject store;
    QVERIFY(waitForStore(rig, [](const QJsonObject &store) { return store.value(QLatin1String("dropped")).toInt() >= 10; },
                         &store));
    QCOMPARE(rig.stopGateway(), 0);
    const QStringList lines = GatewayProcess::Result{true, 0, {}, rig.gateway().standardError()}.errLines();
    QCOMPARE(lines.filter(QStringLiteral("store:")),
             QStringList{QStringLiteral("vigorvh-gateway: warning: store: %1: changes older than max_age_s (1 s) go unsent, "
                                        "the oldest first (counted in stats as store.dropped)")
                             .arg(rig.path(QStringLiteral("state/vigorvh-gateway/store.sqlite")))});
}

void TestGatewayStore::damagedFileIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");   // empty: whatever the check found
    QTest::newRow("garbage") << QStringLiteral("garbage") << QStringLiteral("file is not a database");
    QTest::newRow("torn") << QStringLiteral("torn") << QString();
}

// A file that is not a sound store: one line, the file set aside as it
// was, and the gateway runs with a fresh store.
void TestGatewayStore::damagedFileIsSetAside()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    GatewayRig rig;
    QVERIFY(rig.startBroker() && rig.startEmulator());
    const QString folder = rig.path(QStringLiteral("state/vigorvh-gateway"));
    const QString store = folder + QStringLiteral("/store.sqlite");
    const QProcessEnvironment environment = stateIn(rig.path(QStringLiteral("state")));
    const QString config = rig.writeConfig(speedLink());
    if (damage == QLatin1String("garbage")) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 65536; ++i)
            bytes.append(char((i * 7919) >> 3));
        file.write(bytes);
    } else {
        // A store with changes in it (the broker away), then garbage over its pages.
        QVERIFY(rig.startGateway(config, {}, environment));
        QVERIFY(rig.gateway().waitForLog(QStringLiteral("broker: connected"), kWaitMs));
        rig.broker().stop();
        PlcWriter writer;
        QVERIFY(writer.connect(rig.emulatorPort(0)));
        for (int value = 1; value <= 300; ++value) {
            QVERIFY(writer.writeWord(100, quint16(value)));
            QTest::qWait(25);
        }
        QCOMPARE(rig.stopGateway(), 0);
        QFile file(store);
        QVERIFY(file.size() > 16384);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(4096);
        file.write(QByteArray(8192, '\x5a'));
    }
    const QByteArray before = [&] { QFile file(store); file.open(QIODevice::ReadOnly); return file.readAll(); }();
    QVERIFY(rig.startBroker() && rig.connectProbe(QStringLiteral("plant/#")));
    QVERIFY(rig.startGateway(config, {}, environment));
    QVERIFY(rig.waitForJson(kSpeed, QStringLiteral("status"), QStringLiteral("Status_Ok")));
    QCOMPARE(rig.stopGateway(), 0);

    const QStringList aside = QDir(folder).entryList({QStringLiteral("store.sqlite.damaged-*")}, QDir::Files);
    QCOMPARE(aside.filter(QRegularExpression(QStringLiteral("^store\\.sqlite\\.damaged-\\d{8}T\\d{6}Z$"))).size(), 1);
    const QString aside_path = folder + QLatin1Char('/') + aside.filter(QRegularExpression(QStringLiteral("Z$"))).first();
    QFile kept(aside_path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    const QStringList lines = GatewayProcess::Result{true, 0, {}, rig.gateway().standardError()}.errLines();
    const QStringList store_lines = lines.filter(QStringLiteral("store:"));
    QCOMPARE(store_lines.size(), 1);
    if (!reason.isEmpty()) {
        QCOMPARE(store_lines.first(), QStringLiteral("vigorvh-gateway: warning: store: %1 is damaged (%2); set aside as %3, "
                                                     "starting with an empty store").arg(store, reason, aside_path));
    } else {
        const QRegularExpression shape(QStringLiteral("^vigorvh-gateway: warning: store: %1 is damaged \\(.+\\); set aside "
                                                      "as %2, starting with an empty store$")
                                           .arg(QRegularExpression::escape(store), QRegularExpression::escape(aside_path)));
        QVERIFY2(shape.match(store_lines.first()).hasMatch(), qPrintable(store_lines.first()));
    }
}

void TestGatewayStore::stateFolder_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("folder");   // under the rig's folder
    QTest::addColumn<QString>("file");
    QTest::newRow("XDG_STATE_HOME") << QStringLiteral("XDG_STATE_HOME") << QStringLiteral("xdg/deeper")
                                    << QStringLiteral("xdg/deeper/vigorvh-gateway/store.sqlite");
    QTest::newRow("STATE_DIRECTORY") << QStringLiteral("STATE_DIRECTORY") << QStringLiteral("lib")
                                     << QStringLiteral("lib/store.sqlite");
}

// The store's file in the state folder, made (with the folders above it
// that were missing) for its owner only, and held by one gateway; --once
// keeps none.
void TestGatewayStore::stateFolder()
{
    QFETCH(QString, variable);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    GatewayRig rig;
    QVERIFY(rig.startBroker() && rig.startEmulator() && rig.connectProbe(QStringLiteral("plant/#")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    environment.remove(QStringLiteral("STATE_DIRECTORY"));
    environment.insert(variable, rig.path(folder));
    if (variable == QLatin1String("STATE_DIRECTORY"))
        QVERIFY(QDir().mkpath(rig.path(folder)));   // systemd makes it
    const QString config = rig.writeConfig(speedLink());
    const GatewayProcess::Result once = GatewayProcess::run({QStringLiteral("--once"), config}, kWaitMs, environment);
    QCOMPARE(once.exit_code, 0);
    QVERIFY(!QFile::exists(rig.path(file)));
    const int from = rig.probe().count();
    QVERIFY(rig.startGateway(config, {}, environment));
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/$state"), nullptr, kWaitMs, "online", from));
    QVERIFY(QFile::exists(rig.path(file)));
    const QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                          | QFile::WriteUser | QFile::ExeUser;
    if (variable == QLatin1String("XDG_STATE_HOME")) {
        for (const char *made : {"xdg", "xdg/deeper", "xdg/deeper/vigorvh-gateway"})
            QCOMPARE(QFileInfo(rig.path(QLatin1String(made))).permissions(), owner_only);
    }
    QCOMPARE(QFileInfo(rig.path(file)).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // A second gateway on the same file would send the first one's changes:
    // it is refused, and the first one goes on.
    const GatewayProcess::Result second = GatewayProcess::run({config}, kWaitMs, environment);
    QCOMPARE(second.exit_code, 3);
    QCOMPARE(second.errLines(), QStringList{QStringLiteral("vigorvh-gateway: error: store: cannot use %1: in use by another "
                                                           "process (a gateway with the same store)").arg(rig.path(file))});
    QVERIFY(rig.gateway().isRunning());
    QCOMPARE(rig.stopGateway(), 0);
}

// store: false: as without a store, a subscriber gets the latest value
// after an outage, not the changes of it; no file is made.
void TestGatewayStore::withoutStoreOnlyTheLatest()
{
    GatewayRig rig;
    const QProcessEnvironment environment = stateIn(rig.path(QStringLiteral("state")));
    QVERIFY(startRig(rig, QStringLiteral("store: false\n"), environment));
    rig.probe().disconnect();
    rig.broker().stop();
    QVERIFY(change(1, 10, false));
    QVERIFY(restartBroker(rig));
    QVERIFY(rig.waitForJson(kSpeed, QStringLiteral("value"), 10));
    QVERIFY(change(11, 11, true));
    QList<int> values;
    for (const Reading &reading : readings(rig.probe().messages(), kSpeed))
        values << reading.value;
    QCOMPARE(values, (QList<int>{0, 10, 11}));
    MqttProbe::Message stats;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/$gateway/stats"), &stats, kWaitMs));
    QVERIFY(!stats.json().contains(QLatin1String("store")));
    QCOMPARE(rig.stopGateway(), 0);
    QVERIFY(!QFileInfo::exists(rig.path(QStringLiteral("state/vigorvh-gateway"))));
}

// A value that does not change is published every publish_every_ms; none
// of those repetitions is queued: after an outage one of them arrives.
void TestGatewayStore::repetitionsAreNotQueued()
{
    GatewayRig rig;
    QVERIFY(startRig(rig, QStringLiteral("publish_every_ms: 100\n")));
    QJsonObject store;
    QVERIFY(waitForStore(rig, [](const QJsonObject &store) { return !store.isEmpty(); }, &store));
    // A clean start replays nothing.
    const int replayed = store.value(QLatin1String("replayed")).toInt();
    QCOMPARE(replayed, 0);
    rig.probe().disconnect();
    rig.broker().stop();
    const QDateTime away = QDateTime::currentDateTime();
    QTest::qWait(2000);
    const QDateTime back = QDateTime::currentDateTime();
    QVERIFY(restartBroker(rig));
    const int from = rig.probe().count();
    QVERIFY(waitForStore(rig, [](const QJsonObject &) { return true; }, &store, from));
    // Of the twenty or so repetitions made meanwhile, the latest (at most) came.
    int during = 0;
    for (const Reading &reading : readings(rig.probe().messages(), kSpeed))
        during += reading.time > away.addMSecs(300) && reading.time < back ? 1 : 0;
    QVERIFY2(during <= 1, qPrintable(QString::number(during)));
    QCOMPARE(store.value(QLatin1String("replayed")).toInt(), replayed);
    QCOMPARE(store.value(QLatin1String("queued")).toInt(), 0);
    QCOMPARE(store.value(QLatin1String("dropped")).toInt(), 0);
    QCOMPARE(rig.stopGateway(), 0);
}

// SIGHUP with the same store keeps it and what waits in it; a changed
// store block opens the store anew.
void TestGatewayStore::reloadKeepsTheStore()
{
    GatewayRig rig;
    QVERIFY(startRig(rig));
    rig.probe().disconnect();
    rig.broker().stop();
    QVERIFY(change(1, 5, false));
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("reload: 1 links unchanged, 0 changed, 0 added, 0 removed\n"),
                                     kWaitMs));
    QVERIFY(change(6, 8, false));
    QVERIFY(restartBroker(rig));
    QVERIFY(rig.waitForJson(kSpeed, QStringLiteral("value"), 8));
    QList<int> values;
    for (const Reading &reading : readings(rig.probe().messages(), kSpeed))
        values << reading.value;
    QCOMPARE(values, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    rig.writeConfig(speedLink(QStringLiteral("store: {max_mb: 2}\n")));
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("reload: 1 links unchanged, 0 changed, 0 added, 0 removed; the store "
                                                    "anew\n"), kWaitMs));
    QVERIFY(change(9, 9, true));
    QCOMPARE(rig.stopGateway(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayStore)
#include "tst_gateway_store.moc"
