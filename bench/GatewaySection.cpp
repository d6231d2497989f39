/*
 * Runs the gateway against eight emulators and a broker, changes emulator memory and times how
 * long each change takes to come back as an MQTT message. For each layout gatewayFigures makes a
 * new GatewayRun and calls start, measure and figures in that order. start brings the processes up
 * and waits until 128 different topics have been heard, measure fills the counters and latencies,
 * and figures only reads them. Latencies are differences between nowNs() and a message's
 * arrival_ns, so both must come from the same clock.
 */
#include "GatewaySection.h"

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <algorithm>
#include <csignal>
#include <random>
#include <vector>

#include "BenchEmulator.h"
#include "BenchClock.h"
#include "DriverPlugin.h"
#include "GatewayProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "PlcWrites.h"
#include "RawLink.h"
#include "Stats.h"

namespace {
constexpr int kLinks = 8;
constexpr int kTagsPerLink = 16;
constexpr int kFirstValuesMs = 30000;
constexpr int kSettleMs = 2000;
// The pause between two changes runs from 12 to 36 ms, 24 on average. With the changes dealt round
// 8 links of 16 tags, a link is written about every 0.2 s and a tag about every 3 s.
constexpr int kChangeEveryMs = 25;
constexpr int kStopMs = 10000;

struct Window
{
    int warmup_ms;
    int measure_ms;
};

struct Layout
{
    const char *key;     // in figure ids
    const char *title;
    int step;            // between the tags' D numbers: 1 adjacent, 10 spread
};

// One change the bench made in a PLC's memory, and when.
struct Change
{
    QString topic;
    int value = 0;
    qint64 sent_ns = 0;
};

// Writes the gateway's YAML with one link per emulator, so all emulators must have been started
// and have their ports. Tag t15 lies at D15 with step 1 and at D150 with step 10. measure() builds
// the topics and D numbers again from the same prefix, names and step, so a change here has to be
// made there too.
QString configText(quint16 broker, const std::vector<std::unique_ptr<BenchEmulator>> &emulators,
                   const QString &reply_wait, const Layout &layout)
{
    QString text = QStringLiteral("broker: {host: 127.0.0.1, port: %1, client_id: bench-gateway}\n"
                                  "topic_prefix: bench\npublish_every_ms: 0\nstats_every_ms: 3600000\nlinks:\n")
                       .arg(broker);
    for (int link = 0; link < kLinks; ++link) {
        text += QStringLiteral("  - name: line%1\n    tcp: 127.0.0.1:%2\n    timeout_ms: 1000\n    reply_wait: %3\n"
                               "    tags:\n").arg(link).arg(emulators.at(size_t(link))->port()).arg(reply_wait);
        for (int tag = 0; tag < kTagsPerLink; ++tag)
            text += QStringLiteral("      - {name: t%1, device: D, number: %2, poll_ms: 10}\n").arg(tag).arg(tag * layout.step);
    }
    return text;
}

// The subscription bench/+/+ also matches topics with a '$' in their last two levels; without this
// test measure() would count them as published tags.
bool isValue(const MqttProbe::Message &message)
{
    return !message.topic.contains(QLatin1Char('$'));
}

// One run of the gateway with one layout. Members are destroyed in reverse order, so gateway_ goes
// before the probe, the broker, the writers and the emulators. context_ is a reference, and the
// SectionContext must outlive the run.
class GatewayRun
{
public:
    GatewayRun(const SectionContext &context, const QString &reply_wait, const Layout &layout)
        : context_(context), reply_wait_(reply_wait), layout_(layout)
    {
    }
    // The gateway gets SIGTERM and up to kStopMs to end while the broker and the emulators still
    // exist. gateway_ is null when start() failed before it got that far.
    ~GatewayRun()
    {
        if (gateway_) {
            gateway_->signal(SIGTERM);
            gateway_->finish(kStopMs);
        }
    }

    bool start(QString *error);
    // Counts what is published and changes memory for window.measure_ms.
    bool measure(const Window &window, QString *error);
    QList<Figure> figures() const;

private:
    bool waitForEveryTag(QString *error);
    Figure figure(const QString &what, const QString &title, const QString &unit, double value) const;

    const SectionContext &context_;
    QString reply_wait_;
    Layout layout_;
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<BenchEmulator>> emulators_;
    std::vector<std::unique_ptr<RawLink>> writers_;
    MosquittoBroker broker_;
    MqttProbe probe_;
    std::unique_ptr<GatewayProcess> gateway_;
    // Value messages that arrived while changes were being made, without those of the settling
    // time.
    int window_messages_ = 0;
    int window_ms_ = 0;
    // One entry for each change whose value came back; the other changes are counted in lost_.
    QVector<double> latencies_ms_;
    int lost_ = 0;
};

// The order follows what each step needs: the ports of the emulators and the broker go into the
// configuration, and the probe subscribes before the gateway starts so that it is listening from
// the first publish. On failure the reason is in error, which must not be null, and the
// destructors clear up what was started.
bool GatewayRun::start(QString *error)
{
    for (int i = 0; i < kLinks; ++i) {
        emulators_.push_back(std::make_unique<BenchEmulator>(context_.emulator, QStringList{QStringLiteral("--tcp"),
                                                                                           QStringLiteral("0")}));
        // The bench writes through a connection of its own, so its changes do not pass through the
        // gateway.
        writers_.push_back(std::make_unique<RawLink>());
        if (!emulators_.back()->start(error))
            return false;
        if (!writers_.back()->connectTcp(emulators_.back()->port())) {
            *error = QStringLiteral("cannot connect to the emulator on %1").arg(emulators_.back()->port());
            return false;
        }
    }
    if (MosquittoBroker::program().isEmpty() || !broker_.start()) {
        *error = QStringLiteral("cannot start mosquitto (is it installed?)");
        return false;
    }
    if (!probe_.connect(broker_.port(), QStringLiteral("bench/+/+"))) {
        *error = QStringLiteral("cannot subscribe at the broker");
        return false;
    }
    QFile config(dir_.filePath(QStringLiteral("gateway.yaml")));
    if (!config.open(QIODevice::WriteOnly) || config.write(configText(broker_.port(), emulators_, reply_wait_, layout_).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(config.fileName());
        return false;
    }
    // Closing flushes the buffered text, so the gateway finds the whole file when it starts.
    config.close();
    gateway_ = std::make_unique<GatewayProcess>(QStringList{config.fileName()});
    if (!gateway_->started()) {
        *error = QStringLiteral("cannot start %1").arg(GatewayProcess::program());
        return false;
    }
    return waitForEveryTag(error);
}

bool GatewayRun::waitForEveryTag(QString *error)
{
    // Widened before multiplying, as 30000 x 1000000 does not fit in a 32-bit int.
    const qint64 deadline = nowNs() + qint64(kFirstValuesMs) * 1000000;
    QSet<QString> seen;
    // Index of the first message not looked at yet. It only moves forward, so the list is walked
    // once however often the loop turns.
    int from = 0;
    while (seen.size() < kLinks * kTagsPerLink && nowNs() < deadline) {
        MqttProbe::Message message;
        if (!probe_.waitFor(isValue, &message, 100, from))
            continue;
        const QList<MqttProbe::Message> all = probe_.messages();
        for (; from < all.size(); ++from)
            seen.insert(all.at(from).topic);
    }
    if (seen.size() < kLinks * kTagsPerLink) {
        *error = QStringLiteral("only %1 of %2 tags were published within %3 s")
                     .arg(seen.size()).arg(kLinks * kTagsPerLink).arg(kFirstValuesMs / 1000);
        return false;
    }
    return true;
}

// Makes the changes first and matches messages to them only after the settling time. It returns
// false at the first failed write and leaves the results untouched. Latencies and losses are added
// to what is there, so call it once per run.
bool GatewayRun::measure(const Window &window, QString *error)
{
    QThread::msleep(ulong(window.warmup_ms));
    // Messages before this index belong to the start and the warm-up and are passed over below.
    const int first = probe_.count();
    const qint64 start_ns = nowNs();
    const qint64 end_ns = start_ns + qint64(window.measure_ms) * 1000000;
    QVector<Change> changes;
    // Changes at irregular times (the same in every run), so that they do
    // not keep step with the gateway's polling.
    // The tags of a link change in a shuffled order, each once in every
    // kTagsPerLink changes of its link, so that no change is overwritten
    // before the gateway could have read it.
    std::minstd_rand random(20261223);
    QVector<QVector<int>> order(kLinks);
    for (QVector<int> &tags : order) {
        for (int tag = 0; tag < kTagsPerLink; ++tag)
            tags.append(tag);
        std::shuffle(tags.begin(), tags.end(), random);
    }
    for (int k = 0; nowNs() < end_ns; ++k) {
        // k = 0 to 7 writes one tag on each link, k = 8 starts the second tag of each order, and k
        // = 128 begins the orders again. As the order stays the same, a tag comes back exactly 16
        // changes of its link later.
        const int link = k % kLinks;
        const int tag = order.at(link).at((k / kLinks) % kTagsPerLink);
        // The time is taken before the write, so the latency includes the write itself. 1000 + k
        // does not repeat within a run, which ties a message to one change.
        Change change{QStringLiteral("bench/line%1/t%2").arg(link).arg(tag), 1000 + k, nowNs()};
        if (!writeDWords(*writers_.at(size_t(link)), tag * layout_.step, {change.value})) {
            *error = QStringLiteral("the bench's write to emulator %1 failed").arg(link);
            return false;
        }
        changes.append(change);
        QThread::msleep(ulong(kChangeEveryMs / 2 + int(random() % kChangeEveryMs)));
    }
    // Measured instead of taken from the window, because the last write and pause can run past
    // end_ns and messages are counted over all of that time.
    const qint64 measured_ns = nowNs() - start_ns;
    // Time for the last changes to come through, then everything at once.
    QThread::msleep(kSettleMs);
    // by_topic holds pointers into this list, so it must stay alive and unchanged until the
    // matching is done.
    const QList<MqttProbe::Message> messages = probe_.messages();
    window_ms_ = int(measured_ns / 1000000);
    window_messages_ = 0;
    QHash<QString, QList<const MqttProbe::Message *>> by_topic;
    for (int i = first; i < messages.size(); ++i) {
        if (!isValue(messages.at(i)))
            continue;
        // Messages from the settling time are left out of the rate but can still answer a change.
        window_messages_ += messages.at(i).arrival_ns < start_ns + measured_ns ? 1 : 0;
        by_topic[messages.at(i).topic].append(&messages.at(i));
    }
    for (const Change &change : changes) {
        const MqttProbe::Message *found = nullptr;
        // The first match in the list counts, so a later repeat of the value does not lengthen the
        // latency. A topic without messages gives an empty list, and the change is lost.
        for (const MqttProbe::Message *message : by_topic.value(change.topic)) {
            if (message->arrival_ns >= change.sent_ns && message->json().value(QLatin1String("value")).toInt() == change.value) {
                found = message;
                break;
            }
        }
        if (found)
            latencies_ms_.append(double(found->arrival_ns - change.sent_ns) / kNsPerMs);
        else
            ++lost_;
    }
    return true;
}

// Fills in what the three figures share; "length", "spread" and "rate" give the id
// "gateway.length.spread.rate". Lost changes become errors, so a single one makes each of the
// three "not met".
Figure GatewayRun::figure(const QString &what, const QString &title, const QString &unit, double value) const
{
    const QString wait = reply_wait_ == QLatin1String("length") ? QStringLiteral("length-driven reply wait")
                                                                 : QStringLiteral("prescribed reply wait");
    Figure figure;
    figure.id = QStringLiteral("gateway.%1.%2.%3").arg(reply_wait_, QLatin1String(layout_.key), what);
    figure.title = QStringLiteral("gateway %1x%2 tags, %3, %4: %5")
                       .arg(kLinks).arg(kTagsPerLink).arg(QLatin1String(layout_.title), wait, title);
    figure.unit = unit;
    figure.value = value;
    figure.measured = true;
    figure.errors = lost_;
    return figure;
}

QList<Figure> GatewayRun::figures() const
{
    // 1000 messages in 2000 ms give 500 tags/s; an empty window gives 0 instead of a division by
    // zero.
    Figure rate = figure(QStringLiteral("rate"), QStringLiteral("tags published per second"), QStringLiteral("tags/s"),
                         window_ms_ > 0 ? 1000.0 * window_messages_ / window_ms_ : 0.0);
    rate.details = {{QStringLiteral("messages_in_window"), window_messages_}, {QStringLiteral("window_ms"), window_ms_},
                    {QStringLiteral("publish_every_ms"), 0}, {QStringLiteral("poll_ms"), 10}};
    Figure median = figure(QStringLiteral("latency"), QStringLiteral("PLC change to MQTT message, median"),
                           QStringLiteral("ms"), Stats::median(latencies_ms_));
    Figure high = figure(QStringLiteral("latency95"), QStringLiteral("PLC change to MQTT message, 95th percentile"),
                         QStringLiteral("ms"), Stats::quantile(latencies_ms_, 0.95));
    const QJsonObject samples{{QStringLiteral("changes"), latencies_ms_.size() + lost_},
                              {QStringLiteral("lost"), lost_},
                              {QStringLiteral("samples_ms"), Stats::rounded(latencies_ms_)},
                              {QStringLiteral("from"), QStringLiteral("the bench's write frame sent to the emulator")},
                              {QStringLiteral("to"), QStringLiteral("the MQTT message with the new value received")}};
    median.details = samples;
    high.details = {{QStringLiteral("changes"), latencies_ms_.size() + lost_}};
    // Without a single latency there is no median to show, while the rate still counts as
    // measured.
    median.measured = high.measured = !latencies_ms_.isEmpty();
    return {rate, median, high};
}
} // namespace

// A quick run takes only the spread layout and a shorter window. When a layout fails, the figures
// of those before it are still returned, so error can be set beside a list that is not empty.
QList<Figure> gatewayFigures(const SectionContext &context, const QString &reply_wait, QString *error)
{
    const Window window = context.quick ? Window{500, 2000} : Window{1000, 5000};
    const Layout spread{"spread", "a read a tag", 10};
    const Layout adjacent{"adjacent", "one read a link", 1};
    QList<Figure> figures;
    QList<Layout> layouts{spread};
    if (!context.quick)
        layouts << adjacent;
    for (const Layout &layout : layouts) {
        // Lives for one pass of the loop, so its gateway is stopped before the next layout starts
        // another.
        GatewayRun run(context, reply_wait, layout);
        if (!run.start(error) || !run.measure(window, error))
            return figures;
        figures += run.figures();
    }
    return figures;
}
