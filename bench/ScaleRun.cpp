/*
 * Measures one load from outside the program under test. It starts broker, subscriber, PLCs and
 * contestant in that order, waits until the contestant has read every tag, then lets Driver send
 * changes, sets and echoes at their rates. The window opens and closes on counters messages, so
 * counter differences and elapsed time belong to the same two moments. Only afterwards are the
 * recorded sends matched with the received messages to get latencies, which keeps that work out of
 * the measurement.
 */
#include "ScaleRun.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cmath>

#include "BenchClock.h"
#include "CorePlan.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"

namespace {
// The start-up limit grows with the load: 256 links get 60,000 + 256 * 500 = 188,000 ms.
constexpr int kStartBaseMs = 60000;
constexpr int kStartPerLinkMs = 500;
constexpr int kCountersWaitMs = 5000;   // the counters come every second
constexpr int kSettleMs = 2000;
constexpr double kEchoesPerS = 20;
// Set values run from 40000 to 59999, which fits a 16-bit register.
constexpr int kFirstSetValue = 40000;

// Something the bench sent, and the topic and value that show it arrived.
struct Sent
{
    QString topic;
    int value = 0;
    qint64 sent_ns = 0;
};

struct Placement
{
    QList<int> near;   // the bench, the broker, the contestant
    QList<int> far;    // the PLCs
    bool split = false;

    Placement()
    {
        // Eight usable processors are split four and four, five into two near and three far. Below
        // four both groups get all of them, and "apart" in the results says so.
        const QList<int> usable = CorePlan().usable();
        split = usable.size() >= 4;
        near = split ? usable.mid(0, usable.size() / 2) : usable;
        far = split ? usable.mid(usable.size() / 2) : usable;
    }

    QJsonObject toJson(bool pinned) const
    {
        auto list = [](const QList<int> &cpus) {
            QJsonArray array;
            for (int cpu : cpus)
                array.append(cpu);
            return array;
        };
        return {{QStringLiteral("program_and_broker_cpus"), list(near)}, {QStringLiteral("plc_cpus"), list(far)},
                {QStringLiteral("apart"), split}, {QStringLiteral("pinned"), pinned}};
    }
};

// Paces a rate: how many are due by now since the start.
struct Pace
{
    double per_s = 0;
    qint64 done = 0;

    // Counts from the start rather than from the last tick, so a late tick catches up and rounding
    // does not add up. At 20 a second, 130 ms in, floor(2.6) = 2 are due in total; with one done,
    // one is left. The caller raises done.
    qint64 due(qint64 since_ns) const
    {
        return per_s <= 0 ? 0 : qint64(std::floor(per_s * double(since_ns) / 1e9)) - done;
    }
};

class Driver
{
public:
    Driver(const ScaleLoad &load, ScaleFarEnds &plcs, const ScaleContestant &contestant, MqttProbe &probe)
        : load_(load), plcs_(plcs), contestant_(contestant), probe_(probe), cursor_(load.links, 0)
    {
        // The load gives values a second, the pace counts requests: 1,000 values in runs of 10
        // make 100 requests. qMax avoids a division by zero.
        changes_.per_s = load.changes_per_s / double(qMax(1, load.run_words));
        // An empty set topic means the contestant takes no writes, so no sets are sent that would
        // count as lost.
        sets_.per_s = contestant.setTopic(0, 0).isEmpty() ? 0 : load.sets_per_s;
        echoes_.per_s = kEchoesPerS;
        start_ns_ = nowNs();
    }

    // Sends what is due; record: keep what was sent for the latencies.
    bool tick(bool record, QString *error)
    {
        const qint64 since = nowNs() - start_ns_;
        for (qint64 n = changes_.due(since); n > 0; --n, ++changes_.done) {
            if (!change(record, error))
                return false;
        }
        for (qint64 n = sets_.due(since); n > 0; --n, ++sets_.done)
            set(record);
        for (qint64 n = echoes_.due(since); n > 0; --n, ++echoes_.done) {
            // Each echo has a topic of its own, which the bench/# subscription brings straight
            // back. The time is taken before publishing.
            const Sent echo{QStringLiteral("bench/$echo/%1").arg(echoes_.done), int(echoes_.done), nowNs()};
            probe_.publish(echo.topic, QByteArray::number(echo.value));
            if (record)
                echoes_sent_.append(echo);
        }
        return true;
    }

    QVector<Sent> changes_sent_;
    QVector<Sent> sets_sent_;
    QVector<Sent> echoes_sent_;

private:
    bool change(bool record, QString *error)
    {
        // Requests go round the links in turn, and each link has its own cursor through its tags.
        const int link = int(changes_.done % load_.links);
        const int run = qMin(load_.run_words, load_.changeableTags());
        int &first = cursor_[link];
        // Starts over when a full run no longer fits. With 1,023 changeable tags and runs of 100,
        // a cursor at 1000 goes back to 0, so a run never reaches the writable tag.
        if (first + run > load_.changeableTags())
            first = 0;
        QVector<int> values;
        for (int i = 0; i < run; ++i) {
            value_ = value_ % 65535 + 1;   // 1 to 65535: never the PLC's initial 0
            values.append(value_);
        }
        // Taken before the write, so the latency includes the bench's own request to the PLC.
        const qint64 sent = nowNs();
        if (!plcs_.write(link, first, values)) {
            *error = QStringLiteral("the bench's write to PLC %1 failed").arg(link);
            return false;
        }
        if (record) {
            for (int i = 0; i < run; ++i)
                changes_sent_.append(Sent{contestant_.topic(link, first + i), values.at(i), sent});
        }
        first += run;
        return true;
    }

    void set(bool record)
    {
        const int link = int(sets_.done % load_.links);
        const int tag = load_.tags_per_link - 1;
        // Waits on the result topic, not the set topic, since the result shows that the write was
        // carried out.
        const Sent sent{contestant_.resultTopic(link, tag), kFirstSetValue + int(sets_.done % 20000), nowNs()};
        probe_.publish(contestant_.setTopic(link, tag), QByteArray::number(sent.value));
        if (record)
            sets_sent_.append(sent);
    }

    const ScaleLoad &load_;
    ScaleFarEnds &plcs_;
    const ScaleContestant &contestant_;
    MqttProbe &probe_;
    QVector<int> cursor_;
    int value_ = 0;
    Pace changes_;
    Pace sets_;
    Pace echoes_;
    qint64 start_ns_ = 0;
};

// The latency of each sent thing: to the first message on its topic that
// carries its value and arrived after it was sent.
template <typename ValueOf>
QVector<double> latencies(const QVector<Sent> &sent, const QHash<QString, QVector<const MqttProbe::Message *>> &by_topic,
                          ValueOf valueOf, int *lost)
{
    // Adds to *lost and does not reset it. A PLC value that was overwritten before the contestant
    // read it has no message and counts as lost too.
    QVector<double> ms;
    for (const Sent &one : sent) {
        bool found = false;
        for (const MqttProbe::Message *message : by_topic.value(one.topic)) {
            int value = 0;
            // The time check keeps an earlier message with the same value from matching, as the
            // values repeat eventually.
            if (message->arrival_ns >= one.sent_ns && valueOf(*message, &value) && value == one.value) {
                ms.append(double(message->arrival_ns - one.sent_ns) / kNsPerMs);
                found = true;
                break;
            }
        }
        *lost += found ? 0 : 1;
    }
    return ms;
}
} // namespace

bool ScaleRun::run(ScaleMeasurement *measurement, QString *error)
{
    const Placement placement;
    // A process inherits the processors of the thread that starts it, so this thread moves to the
    // far group just while the PLCs are started.
    bool pinned = CorePlan::pinThisThread(placement.near);
    // The subscriber first: libmosquitto's loop selects on its socket, which
    // must come before the PLCs' hundreds of descriptors (below FD_SETSIZE).
    MosquittoBroker broker;
    // Declared after the broker, so it is destroyed, and its connection with it, before the broker
    // goes.
    MqttProbe probe;
    if (MosquittoBroker::program().isEmpty() || !broker.start()) {
        *error = QStringLiteral("cannot start mosquitto (is it installed?)");
        return false;
    }
    if (!probe.connect(broker.port(), QStringLiteral("bench/#"))) {
        *error = QStringLiteral("cannot subscribe at the broker");
        return false;
    }
    // The pin comes before && so that it is attempted even when an earlier one failed.
    pinned = CorePlan::pinThisThread(placement.far) && pinned;
    if (!plcs_.start(load_.links, load_.tags_per_link, error))
        return false;
    pinned = CorePlan::pinThisThread(placement.near) && pinned;
    measurement->placement = placement.toJson(pinned);
    if (!contestant_.start(load_, plcs_, broker.port(), error))
        return false;

    const QString counters_topic = contestant_.countersTopic();
    int scanned = 0;
    // The next counters message from scanned on, within wait_ms; scanned moves past it.
    auto nextCounters = [&](int wait_ms, MqttProbe::Message *message) {
        // Counts the messages the predicate sees, matching or not, so scanned is the index of the
        // next unseen one. This needs waitFor to call the predicate once for each message.
        int looked_at = 0;
        const bool found = probe.waitFor([&](const MqttProbe::Message &one) {
            ++looked_at;
            return one.topic == counters_topic;
        }, message, wait_ms, scanned);
        scanned += looked_at;
        return found;
    };
    MqttProbe::Message message;
    const qint64 start_deadline = nowNs() + qint64(kStartBaseMs + kStartPerLinkMs * load_.links) * 1000000;
    while (!contestant_.allRead(message.json(), load_)) {
        if (nowNs() > start_deadline) {
            *error = QStringLiteral("%1 did not read every tag of %2 links within %3 s (it had read %4 tags; its last counters: %5)")
                         .arg(contestant_.name()).arg(load_.links).arg((kStartBaseMs + kStartPerLinkMs * load_.links) / 1000)
                         .arg(contestant_.tagReads(message.json()))
                         .arg(QString::fromUtf8(message.payload.left(300)));
            return false;
        }
        nextCounters(kCountersWaitMs, &message);
    }

    // The load runs from here on; the window opens at the first counters after the warm-up.
    Driver driver(load_, plcs_, contestant_, probe);
    const qint64 warm_until = nowNs() + qint64(load_.warmup_ms) * 1000000;
    qint64 window_start_ns = 0;
    qint64 window_end_ns = 0;
    int first_message = 0;
    for (;;) {
        // Read before the tick, so sends are recorded only from the first tick after the window
        // has opened.
        const bool open = window_start_ns != 0;
        if (!driver.tick(open, error))
            return false;
        // Does not wait, as the load must keep its pace between two counters messages.
        if (nextCounters(0, &message)) {
            const qint64 now = nowNs();
            if (!open && now >= warm_until) {
                // Processor time is read right as the counters arrive, so that both cover the same
                // window.
                measurement->program_start = ProcessUsage::of(contestant_.pid());
                measurement->far_start = ProcessUsage::ofAll(plcs_.pids());
                measurement->first_counters = message.json();
                window_start_ns = message.arrival_ns;
                // Later matching starts behind the message that opened the window.
                first_message = scanned;
            } else if (open && now >= window_start_ns + qint64(load_.measure_ms) * 1000000) {
                measurement->program_end = ProcessUsage::of(contestant_.pid());
                measurement->far_end = ProcessUsage::ofAll(plcs_.pids());
                measurement->last_counters = message.json();
                window_end_ns = message.arrival_ns;
                break;
            }
        }
        // With a 10 s window this gives up 30 s after the warm-up, when the counters have stopped
        // coming.
        if (nowNs() > warm_until + qint64(load_.measure_ms + 4 * kCountersWaitMs) * 1000000) {
            *error = QStringLiteral("%1 published no counters on %2").arg(contestant_.name(), counters_topic);
            return false;
        }
        QThread::usleep(500);
    }
    // The last sends get two seconds for their messages to arrive while the contestant still runs.
    QThread::msleep(kSettleMs);
    contestant_.stop();

    measurement->window_s = double(window_end_ns - window_start_ns) / 1e9;
    measurement->tag_reads = contestant_.tagReads(measurement->last_counters) - contestant_.tagReads(measurement->first_counters);
    measurement->published = contestant_.published(measurement->last_counters) - contestant_.published(measurement->first_counters);
    const QList<MqttProbe::Message> messages = probe.messages();
    // Holds pointers into messages, which must stay unchanged as long as this is used.
    QHash<QString, QVector<const MqttProbe::Message *>> by_topic;
    for (int i = first_message; i < messages.size(); ++i) {
        const MqttProbe::Message &message = messages.at(i);
        by_topic[message.topic].append(&message);
        // Leaves out counters and echoes by their '$', and also results and the bench's own set
        // messages. Messages after the window still serve the latencies.
        if (message.arrival_ns <= window_end_ns && !message.topic.contains(QLatin1Char('$'))
            && !message.topic.endsWith(QLatin1String("/result")) && !message.topic.endsWith(QLatin1String("/set")))
            ++measurement->messages_in_window;
    }
    auto valueOf = [this](const MqttProbe::Message &message, int *value) { return contestant_.value(message.payload, value); };
    // A result with another status does not match, so a refused write counts as a lost set.
    auto resultOf = [](const MqttProbe::Message &message, int *value) {
        const QJsonObject json = message.json();
        *value = json.value(QLatin1String("value")).toInt(-1);
        return json.value(QLatin1String("status")).toString() == QLatin1String("Status_Ok");
    };
    auto echoOf = [](const MqttProbe::Message &message, int *value) {
        bool ok = false;
        *value = message.payload.toInt(&ok);
        return ok;
    };
    measurement->change_ms = latencies(driver.changes_sent_, by_topic, valueOf, &measurement->changes_lost);
    measurement->set_ms = latencies(driver.sets_sent_, by_topic, resultOf, &measurement->sets_lost);
    int echoes_lost = 0;
    measurement->echo_ms = latencies(driver.echoes_sent_, by_topic, echoOf, &echoes_lost);
    return true;
}
