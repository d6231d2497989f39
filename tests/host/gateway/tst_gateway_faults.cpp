// The gateway when PLCs fail: a link that goes down and comes back, a PLC
// that is not there at the start, one link down beside a healthy one, and a
// PLC slower than its tags' periods.
#include <QJsonObject>
#include <QtTest>

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <csignal>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

QString oneLink(const QString &name, int port_index, const QString &tags)
{
    return QStringLiteral("  - name: %1\n    tcp: 127.0.0.1:{port%2}\n    timeout_ms: 300\n    tags:\n%3")
        .arg(name).arg(port_index).arg(tags);
}

const QString kSpeed = QStringLiteral("      - {name: speed, device: D, number: 100, poll_ms: 50, writable: true}\n");

bool isState(const MqttProbe::Message &message, const QString &topic, const QString &state)
{
    return message.topic == topic && message.json().value(QLatin1String("state")).toString() == state;
}
} // namespace

class TestGatewayFaults : public QObject
{
    Q_OBJECT

private slots:
    void plcGoesAndComesBack();
    void plcMissingAtStart();
    void connectingUntilTheTimeout();
    void oneLinkDownLeavesTheOthers();
    void slowPlcStretchesPeriods();
    void writesGoBeforePolls();
    void setFloodLeavesPollsGoing();
    void hungResolverHoldsUpNothing();
    void plcByName();
    void writeLostWithItsLink();
    void serialLink();
};

void TestGatewayFaults::plcGoesAndComesBack()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0700")}));
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nlinks:\n") + oneLink("line1", 0, kSpeed))));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 7));

    // The PLC dies: the link is down, the tag stale with its last good value.
    int from = rig.probe().count();
    QVERIFY(rig.emulator(0).stop(SIGKILL));
    MqttProbe::Message down;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/$state"), QStringLiteral("state"), QStringLiteral("link-down"),
                            &down, from));
    // Seen as vhctl sees it: the hosts' one link object notices the end.
    const QString error = down.json().value(QLatin1String("error")).toString();
    QVERIFY2(error == QLatin1String("connection closed by peer") || error == QLatin1String("connection reset by peer"),
             qPrintable(error));
    QVERIFY(down.json().value(QLatin1String("retry_ms")).toInt() > 0);
    MqttProbe::Message stale;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"),
                            QStringLiteral("Link_Unavailable"), &stale, from));
    QCOMPARE(stale.json().value(QLatin1String("value")), QJsonValue(7));
    QCOMPARE(stale.json().value(QLatin1String("stale")), QJsonValue(true));
    QVERIFY(stale.json().contains(QLatin1String("good_time")));
    // Writes meanwhile are answered at once, and not kept for later.
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), "9"));
    MqttProbe::Message result;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/speed/result"), &result, kWaitMs, QByteArray(), from));
    QCOMPARE(result.json().value(QLatin1String("status")), QJsonValue(QStringLiteral("Link_Unavailable")));

    // Back on the same port with other memory: online again, values again.
    from = rig.probe().count();
    QVERIFY(rig.restartEmulator(0, {QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0800")}));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/$state"), QStringLiteral("state"), QStringLiteral("online"),
                            nullptr, from));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 8, &result, from));
    QCOMPARE(result.json().value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QVERIFY(!result.json().contains(QLatin1String("stale")));
    QVERIFY(rig.requests(0, "61").isEmpty());   // the refused write never came

    // The counters saw it, and the log has a line per change only.
    MqttProbe::Message stats;
    QVERIFY(rig.probe().waitFor([](const MqttProbe::Message &message) {
        return message.topic == QLatin1String("plant/$gateway/stats");
    }, &stats, kWaitMs, from));
    const QJsonObject line1 = stats.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject();
    QCOMPARE(line1.value(QLatin1String("link_losses")).toInt(), 1);
    QCOMPARE(line1.value(QLatin1String("reconnects")).toInt(), 1);
    rig.gateway().signal(SIGTERM);
    const GatewayProcess::Result end = rig.gateway().finish(kWaitMs);
    QVERIFY2(!end.err.contains(": Qt: "), end.err.constData());
    QCOMPARE(end.exit_code, 0);
    QCOMPARE(end.errLines().filter(QStringLiteral("line1: online")).size(), 2);
    QVERIFY(end.errLines().filter(QStringLiteral("line1: link-down")).size() >= 1);
}

void TestGatewayFaults::plcMissingAtStart()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    const quint16 port = rig.emulatorPort(0);
    QVERIFY(rig.emulator(0).stop(SIGTERM));   // a port where nothing listens now
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nlinks:\n") + oneLink("line1", 0, kSpeed))));
    MqttProbe::Message down;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/$state"), QStringLiteral("state"), QStringLiteral("link-down"), &down));
    QVERIFY2(down.json().value(QLatin1String("error")).toString().startsWith(
                 QStringLiteral("cannot connect to 127.0.0.1:%1: ").arg(port)),
             down.payload.constData());
    MqttProbe::Message speed;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Link_Unavailable"),
                            &speed));
    QVERIFY(speed.json().value(QLatin1String("value")).isNull());
    // Retries with back-off meet the PLC once it is there.
    const int from = rig.probe().count();
    QVERIFY(rig.restartEmulator(0));
    QCOMPARE(rig.emulatorPort(0), port);
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok"),
                            nullptr, from));
    // Failed attempts are one log line, not one each.
    rig.gateway().signal(SIGTERM);
    const GatewayProcess::Result end = rig.gateway().finish(kWaitMs);
    QVERIFY2(!end.err.contains(": Qt: "), end.err.constData());
    QCOMPARE(end.exit_code, 0);
    QCOMPARE(end.errLines().filter(QStringLiteral("line1: link-down")).size(), 1);
}

void TestGatewayFaults::connectingUntilTheTimeout()
{
    // A PLC whose accept queue is full: the kernel drops further SYNs, so a
    // connection neither comes up nor fails. The link says connecting until
    // its connect timeout.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    QTest::qWait(200);
    const quint16 port = ntohs(address.sin_port);
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(
        QStringLiteral("topic_prefix: plant\nlinks:\n  - name: line1\n    tcp: 127.0.0.1:%1\n    connect_timeout_ms: 2000\n"
                       "    tags:\n").arg(port) + kSpeed)));
    MqttProbe::Message first;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/$state"), &first, kWaitMs));
    QCOMPARE(first.json().value(QLatin1String("state")), QJsonValue(QStringLiteral("connecting")));
    MqttProbe::Message down;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/$state"), QStringLiteral("state"), QStringLiteral("link-down"), &down));
    QCOMPARE(down.json().value(QLatin1String("error")).toString(),
             QStringLiteral("cannot connect to 127.0.0.1:%1: no connection within 2000 ms").arg(port));
    QCOMPARE(rig.stopGateway(), 0);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

void TestGatewayFaults::oneLinkDownLeavesTheOthers()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe());
    // line1 publishes every poll, so that its going on can be seen.
    const QString every = QStringLiteral("      - {name: speed, device: D, number: 100, poll_ms: 50, publish_every_ms: 0}\n");
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nlinks:\n") + oneLink("line1", 0, every)
                                             + oneLink("line2", 1, kSpeed))));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    const int from = rig.probe().count();
    QVERIFY(rig.emulator(1).stop(SIGKILL));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line2/$state"), QStringLiteral("state"), QStringLiteral("link-down"),
                            nullptr, from));
    // line1 goes on polling and publishing while line2 is down.
    const int down_at = rig.probe().count();
    for (int i = 0; i < 5; ++i) {
        MqttProbe::Message message;
        QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok"),
                                &message, down_at + i));
    }
    for (const MqttProbe::Message &message : rig.probe().messages().mid(from))
        QVERIFY(!isState(message, QStringLiteral("plant/line1/$state"), QStringLiteral("link-down")));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayFaults::slowPlcStretchesPeriods()
{
    // Every answer takes 100 ms, three requests want 20 ms periods: each
    // request comes round about every 300 ms, and the lag is in $state.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--fault"), QStringLiteral("delay:100")}));
    QVERIFY(rig.connectProbe());
    const QString tags = QStringLiteral("      - {name: a, device: D, number: 100, poll_ms: 20}\n"
                                        "      - {name: b, device: D, number: 110, poll_ms: 20}\n"
                                        "      - {name: c, device: D, number: 120, poll_ms: 20}\n");
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nstats_every_ms: 1000\nlinks:\n")
                                             + QStringLiteral("  - name: line1\n    tcp: 127.0.0.1:{port0}\n"
                                                              "    timeout_ms: 2000\n    tags:\n") + tags)));
    MqttProbe::Message state;
    QVERIFY(rig.probe().waitFor([](const MqttProbe::Message &message) {
        return message.topic == QLatin1String("plant/line1/$state")
               && message.json().value(QLatin1String("lag_ms")).toInt() >= 100;
    }, &state, kWaitMs));
    QCOMPARE(state.json().value(QLatin1String("state")), QJsonValue(QStringLiteral("online")));
    MqttProbe::Message stats;
    QVERIFY(rig.probe().waitFor([](const MqttProbe::Message &message) {
        const QJsonObject line1 = message.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject();
        return message.topic == QLatin1String("plant/$gateway/stats") && line1.value(QLatin1String("cycle_ms")).toDouble() > 0;
    }, &stats, kWaitMs));
    const QJsonObject line1 = stats.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject();
    QVERIFY2(line1.value(QLatin1String("cycle_ms")).toDouble() >= 250, stats.payload.constData());
    QCOMPARE(line1.value(QLatin1String("poll_failures")).toInt(), 0);
    // One lag figure a window, read by the stats and by $state alike: the
    // lag stays in both, and no stats publication is followed by a $state
    // that says 0.
    const int lagging_from = rig.probe().count();
    QTest::qWait(4000);
    int stats_seen = 0;
    for (const MqttProbe::Message &message : rig.probe().messages().mid(lagging_from)) {
        if (message.topic == QLatin1String("plant/line1/$state")) {
            QVERIFY2(message.json().value(QLatin1String("lag_ms")).toInt() >= 100, message.payload.constData());
        } else if (message.topic == QLatin1String("plant/$gateway/stats")) {
            ++stats_seen;
            const QJsonObject link = message.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject();
            QVERIFY2(link.value(QLatin1String("lag_ms")).toInt() >= 100, message.payload.constData());
        }
    }
    QVERIFY(stats_seen >= 2);
    // One request at a time: each answered before the next is sent, so
    // nothing waits in a queue however far behind the periods are.
    const QStringList events = rig.traceEvents(0);
    QVERIFY(events.count(QStringLiteral("req")) >= 3);
    for (int i = 1; i < events.size(); ++i)
        QVERIFY2(!(events.at(i) == QLatin1String("req") && events.at(i - 1) == QLatin1String("req")), qPrintable(events.join(' ')));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayFaults::writesGoBeforePolls()
{
    // Every poll is overdue all the time (answers take 300 ms, periods are
    // 1 ms): a write still goes out, as the next request, and is answered.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--fault"), QStringLiteral("delay:300")}));
    QVERIFY(rig.connectProbe());
    QString tags;
    for (int i = 0; i < 6; ++i)
        tags += QStringLiteral("      - {name: t%1, device: D, number: %2, poll_ms: 1, writable: true}\n").arg(i).arg(100 + 10 * i);
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nlinks:\n")
                                             + QStringLiteral("  - name: line1\n    tcp: 127.0.0.1:{port0}\n"
                                                              "    timeout_ms: 2000\n    tags:\n") + tags)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/t5"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    for (int round = 0; round < 3; ++round) {
        const int from = rig.probe().count();
        const int reads_before = rig.requests(0, "51").size();
        QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/t3/set"), QByteArray::number(round + 1)));
        MqttProbe::Message result;
        QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/t3/result"), &result, kWaitMs, QByteArray(), from));
        QCOMPARE(result.json().value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
        // At most the read that was on the line when the message came, and
        // the one it may have crossed, before the write.
        QCOMPARE(rig.requests(0, "61").size(), round + 1);
        QVERIFY2(rig.requests(0, "51").size() - reads_before <= 2 + 1, "the write waited behind polls");
    }
    QCOMPARE(rig.stopGateway(), 0);
}

namespace {
// Publications on topic that arrived between from_ns and to_ns.
QList<qint64> arrivals(const QList<MqttProbe::Message> &messages, const QString &topic, qint64 from_ns, qint64 to_ns)
{
    QList<qint64> times;
    for (const MqttProbe::Message &message : messages) {
        if (message.topic == topic && message.arrival_ns >= from_ns && message.arrival_ns <= to_ns)
            times << message.arrival_ns;
    }
    return times;
}
} // namespace

void TestGatewayFaults::setFloodLeavesPollsGoing()
{
    // 100 sets a second for 10 s on one tag, to a PLC that takes 20 ms an
    // answer and more: the link cannot write them all, so waiting sets merge
    // (each superseded one told so), and the other tags keep their periods
    // (100 and 500 ms) within twice that, with the lag showing.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--fault"), QStringLiteral("delay:20")}));
    QVERIFY(rig.connectProbe());
    const QString tags = QStringLiteral(
        "      - {name: a, device: D, number: 100, poll_ms: 100, publish_every_ms: 0}\n"
        "      - {name: b, device: D, number: 150, poll_ms: 500, publish_every_ms: 0}\n"
        "      - {name: flood, device: D, number: 200, poll_ms: 1000, writable: true}\n"
        "      - {name: other, device: D, number: 300, poll_ms: 1000, writable: true}\n");
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nstats_every_ms: 1000\nlinks:\n")
                                             + QStringLiteral("  - name: line1\n    tcp: 127.0.0.1:{port0}\n"
                                                              "    timeout_ms: 2000\n    tags:\n") + tags)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/other"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    const int from = rig.probe().count();
    constexpr int kSets = 1000;
    QElapsedTimer clock;
    clock.start();
    const qint64 start_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int i = 1; i <= kSets; ++i) {
        while (clock.elapsed() < i * 10)
            QThread::msleep(1);
        QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/flood/set"), QByteArray::number(i)));
        if (i == kSets / 2)   // another writer, another tag: not held up by the flood
            QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/other/set"), "77"));
    }
    const qint64 end_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    MqttProbe::Message last;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/flood/result"), QStringLiteral("value"), kSets, &last, from));
    QCOMPARE(last.json().value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/other/result"), QStringLiteral("value"), 77, nullptr, from));

    // Every set has its one result: written, or superseded by a later one.
    int written = 0;
    int superseded = 0;
    int previous = 0;
    const QList<MqttProbe::Message> messages = rig.probe().messages();
    for (const MqttProbe::Message &message : messages.mid(from)) {
        if (message.topic != QLatin1String("plant/line1/flood/result"))
            continue;
        const QJsonObject result = message.json();
        if (result.value(QLatin1String("status")) == QJsonValue(QStringLiteral("Status_Ok"))) {
            QVERIFY(result.value(QLatin1String("value")).toInt() > previous);   // in order, the last one wins
            previous = result.value(QLatin1String("value")).toInt();
            ++written;
        } else {
            QCOMPARE(result.value(QLatin1String("status")), QJsonValue(QStringLiteral("Superseded")));
            QCOMPARE(result.value(QLatin1String("error")).toString(),
                     QStringLiteral("a later set to tag flood came before this one was written; nothing was written"));
            ++superseded;
        }
    }
    QCOMPARE(written + superseded, kSets);
    QVERIFY2(superseded > 0, "the flood was meant to outrun the link");

    // The other tags kept their periods within twice 100 ms, and were never
    // left out for long.
    for (const auto &[tag, period_ms] : {std::make_pair(QStringLiteral("a"), 100), std::make_pair(QStringLiteral("b"), 500)}) {
        const QList<qint64> times = arrivals(messages, QStringLiteral("plant/line1/") + tag, start_ns, end_ns);
        const double mean_ms = times.size() < 2 ? 1e9 : double(times.last() - times.first()) / 1e6 / (times.size() - 1);
        qInfo("%s: %d polls during the flood, one every %.0f ms", qPrintable(tag), int(times.size()), mean_ms);
        QVERIFY2(mean_ms <= 2 * period_ms, qPrintable(QStringLiteral("%1: %2 polls, every %3 ms").arg(tag).arg(times.size()).arg(mean_ms)));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i) - times.at(i - 1) < qint64(10) * period_ms * 1000 * 1000, qPrintable(tag));
    }
    // The lag shows while polls wait behind writes.
    qint64 flood_lag_ms = 0;
    for (const MqttProbe::Message &message : messages.mid(from)) {
        if (message.topic == QLatin1String("plant/$gateway/stats") && message.arrival_ns > start_ns + qint64(2e9)
            && message.arrival_ns <= end_ns) {
            const QJsonObject line1 = message.json().value(QLatin1String("links")).toObject().value(QLatin1String("line1")).toObject();
            flood_lag_ms = qMax<qint64>(flood_lag_ms, line1.value(QLatin1String("lag_ms")).toInt());
        }
    }
    qInfo("%d sets: %d written, %d superseded; lag during the flood up to %d ms", kSets, written, superseded,
          int(flood_lag_ms));
    QVERIFY2(flood_lag_ms >= 10, qPrintable(QString::number(flood_lag_ms)));
    QCOMPARE(rig.stopGateway(), 0);
    // The PLC holds the last set's value: D200, low byte first.
    QCOMPARE(rig.stopEmulatorAndRead(0, 1, 0x1C00 + 2 * 200, 2).toHex(), QByteArray("e803"));
}

void TestGatewayFaults::hungResolverHoldsUpNothing()
{
    // The gateway in a mount namespace of its own whose /etc/resolv.conf is
    // a FIFO nobody writes: looking up any name blocks for ever, as behind a
    // resolver that never answers, and nothing leaves the machine.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                                      QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        QSKIP("user namespaces are not available here");
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe());
    const QString fifo = rig.path(QStringLiteral("resolv.conf"));
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    const QString config = rig.writeConfig(
        QStringLiteral("topic_prefix: plant\nlinks:\n")
        + oneLink("fast", 0, QStringLiteral("      - {name: speed, device: D, number: 100, poll_ms: 100, publish_every_ms: 0}\n"))
        + QStringLiteral("  - name: named\n    tcp: plc.test:5020\n    connect_timeout_ms: 1500\n    tags:\n"
                         "      - {name: speed, device: D, number: 100}\n"));
    GatewayProcess gateway({config}, QProcessEnvironment(), GatewayProcess::Plain,
                           {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                            QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && exec \"$@\""), fifo});
    QVERIFY(gateway.started());
    // While the name is looked up the link is connecting; the lookup gets the connect timeout.
    QVERIFY(rig.waitForJson(QStringLiteral("plant/named/$state"), QStringLiteral("state"), QStringLiteral("connecting")));
    MqttProbe::Message down;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/named/$state"), QStringLiteral("state"), QStringLiteral("link-down"), &down));
    QCOMPARE(down.json().value(QLatin1String("error")).toString(),
             QStringLiteral("cannot connect to plc.test:5020: the name was not resolved within 1500 ms"));
    // The other link keeps its 100 ms period meanwhile (within twice that).
    const int from = rig.probe().count();
    QTest::qWait(3000);
    int polls = 0;
    for (const MqttProbe::Message &message : rig.probe().messages().mid(from))
        polls += message.topic == QLatin1String("plant/fast/speed") ? 1 : 0;
    qInfo("fast/speed: %d publications in 3 s beside the hung lookup", polls);
    QVERIFY2(polls >= 15, qPrintable(QString::number(polls)));
    // The stop waits for no lookup.
    QElapsedTimer stop;
    stop.start();
    gateway.signal(SIGTERM);
    const GatewayProcess::Result end = gateway.finish(kWaitMs);
    qInfo("SIGTERM to exit: %lld ms", stop.elapsed());
    QVERIFY2(!end.err.contains("vigorvh-gateway: Qt: "), end.err.constData());
    QCOMPARE(end.exit_code, 0);
    QVERIFY2(stop.elapsed() < 3000, "the stop waited for the lookup");
    QCOMPARE(end.errLines().filter(QStringLiteral("named: link-down")).size(), 1);
}

void TestGatewayFaults::plcByName()
{
    // localhost, looked up off the main thread; where it names ::1 too, that
    // is refused (the emulator listens on 127.0.0.1) and the next one tried.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0700")}));
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nlinks:\n  - name: line1\n"
                                                            "    tcp: localhost:{port0}\n    tags:\n") + kSpeed)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 7));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayFaults::writeLostWithItsLink()
{
    // The PLC dies while a write is on the line: the result says the link
    // was lost, and that the value may or may not have been written.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator({QStringLiteral("--fault"), QStringLiteral("delay:1500")}));
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(
        QStringLiteral("topic_prefix: plant\nlinks:\n  - name: line1\n    tcp: 127.0.0.1:{port0}\n    timeout_ms: 5000\n"
                       "    tags:\n      - {name: speed, device: D, number: 100, poll_ms: 60000, writable: true}\n"))));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    const int from = rig.probe().count();
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), "9"));
    for (int i = 0; i < 300 && rig.requests(0, "61").isEmpty(); ++i)
        QTest::qWait(20);
    QCOMPARE(rig.requests(0, "61").size(), 1);
    QVERIFY(rig.emulator(0).stop(SIGKILL));
    MqttProbe::Message result;
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/speed/result"), &result, kWaitMs, QByteArray(), from));
    QCOMPARE(result.json().value(QLatin1String("status")), QJsonValue(QStringLiteral("Link_Unavailable")));
    const QString error = result.json().value(QLatin1String("error")).toString();
    QVERIFY2(error.startsWith(QStringLiteral("link line1 was lost (")), qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral(") before the PLC answered; the value may or may not have been written")),
             qPrintable(error));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayFaults::serialLink()
{
    // The emulator on a pseudo-terminal as a serial PLC: values, a write,
    // and the link down when the far end goes.
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    EmulatorProcess plc({QStringLiteral("--pty"), QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0700")});
    QVERIFY(plc.start());
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(
        QStringLiteral("topic_prefix: plant\nlinks:\n  - name: line1\n    serial: {device: %1, baud: 9600, framing: 8N1}\n"
                       "    tags:\n").arg(plc.firstLine()) + kSpeed)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 7));
    int from = rig.probe().count();
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), "9"));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed/result"), QStringLiteral("status"), QStringLiteral("Status_Ok"),
                            nullptr, from));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 9, nullptr, from));
    from = rig.probe().count();
    QVERIFY(plc.stop(SIGKILL));
    // The pseudo-terminal's far end closed: the line hangs up, as vhctl sees it too.
    MqttProbe::Message down;
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/$state"), QStringLiteral("state"), QStringLiteral("link-down"),
                            &down, from));
    QCOMPARE(down.json().value(QLatin1String("error")).toString(), QStringLiteral("serial device vanished"));
    QCOMPARE(rig.stopGateway(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayFaults)
#include "tst_gateway_faults.moc"
