/*
 * Renders the gateway's figures as one page in the Prometheus text format. render() takes a
 * snapshot of each link, then hands one Writer through the link, broker and process sections, each
 * of which appends to the same text. A metric family is announced once and its samples follow
 * directly, which is why the loops run over families outside and links inside. Nothing is kept
 * between two calls: each page is built anew from the model and from /proc/self.
 */
#include "MetricsText.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "ConsoleModel.h"

namespace {
// Compared with the snapshot's state text, so the spelling must match it exactly. A link whose
// state is none of these shows 0 on all four samples.
const char *const kStates[] = {"opening", "online", "link-down", "stopped"};

// A label value: backslash, double quote and line feed escaped.
QByteArray label(const QString &text)
{
    // Works on the UTF-8 bytes: those of a multi-byte character are all above 127 and cannot be
    // mistaken for one of the three escaped ones. A name a"b becomes a\"b, and a line feed becomes
    // the two characters \n, since a real one would end the sample's line.
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray number(double value)
{
    // With 15 significant digits a whole number below 10^15 is written out in full, without an
    // exponent, and 0.1 stays 0.1 instead of showing its binary rounding error.
    return QByteArray::number(value, 'g', 15);
}

// Gathers the page in order of the calls. family() has to come before the samples of its name, and
// those must not be mixed with another family's; nothing here checks either.
class Writer
{
public:
    void family(const char *name, const char *type, const char *help)
    {
        text_ += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void sample(const QByteArray &name, const QByteArray &labels, double value)
    {
        text_ += name;
        if (!labels.isEmpty())
            text_ += '{' + labels + '}';
        text_ += ' ' + number(value) + '\n';
    }
    // labels must not be empty, because the le label is joined on with a comma. MetricHistogram
    // counts each value in one bucket only, while the format wants running totals: bounds 0.1 and
    // 0.5 with counts 2 and 3 and a count of 6 give buckets 2, 5 and, for +Inf, 6.
    void histogram(const QByteArray &name, const QByteArray &labels, const MetricHistogram &histogram)
    {
        qint64 cumulative = 0;
        for (size_t i = 0; i < histogram.bounds_s.size(); ++i) {
            cumulative += histogram.counts[i];
            sample(name + "_bucket", labels + ",le=\"" + number(histogram.bounds_s[i]) + '"', double(cumulative));
        }
        // Taken from count and not from the running total, as a value above the last bound is in
        // no bucket but is in count.
        sample(name + "_bucket", labels + ",le=\"+Inf\"", double(histogram.count));
        sample(name + "_sum", labels, histogram.sum_s);
        sample(name + "_count", labels, double(histogram.count));
    }
    QByteArray text() const { return text_; }

private:
    QByteArray text_;
};

void linkMetrics(Writer &out, const QVector<LinkFigures::Snapshot> &links)
{
    // Ties a metric's name and help to the snapshot member it shows, so a further counter of type
    // qint64 needs just one more row in the table.
    struct Counter
    {
        const char *name;
        const char *help;
        qint64 LinkFigures::Snapshot::*field;
    };
    const Counter counters[] = {
        {"vigorvh_link_polls_total", "Poll requests answered (successfully or not).", &LinkFigures::Snapshot::polls},
        {"vigorvh_link_poll_failures_total", "Poll requests that failed.", &LinkFigures::Snapshot::poll_failures},
        {"vigorvh_link_writes_total", "Write requests answered.", &LinkFigures::Snapshot::writes},
        {"vigorvh_link_write_failures_total", "Write requests that failed.", &LinkFigures::Snapshot::write_failures},
        {"vigorvh_link_losses_total", "Times the link went down while online.", &LinkFigures::Snapshot::link_losses},
        {"vigorvh_link_reconnects_total", "Times the link came back online.", &LinkFigures::Snapshot::reconnects},
    };
    for (const Counter &counter : counters) {
        out.family(counter.name, "counter", counter.help);
        for (const LinkFigures::Snapshot &link : links)
            out.sample(counter.name, "link=\"" + label(link.name) + '"', double(link.*counter.field));
    }
    out.family("vigorvh_link_state", "gauge", "1 for the link's current state.");
    // Each link gives one sample per known state, 1 for the present one and 0 for the others, so a
    // state that was left drops to 0 instead of lingering at its last value.
    for (const LinkFigures::Snapshot &link : links) {
        for (const char *state : kStates)
            out.sample("vigorvh_link_state", "link=\"" + label(link.name) + "\",state=\"" + state + '"',
                       link.state == QLatin1String(state) ? 1 : 0);
    }
    out.family("vigorvh_link_lag_seconds", "gauge", "How late the latest polls started after they were due.");
    // Kept in milliseconds, shown in seconds: 250 becomes 0.25.
    for (const LinkFigures::Snapshot &link : links)
        out.sample("vigorvh_link_lag_seconds", "link=\"" + label(link.name) + '"', double(link.lag_ms) / 1000.0);
    out.family("vigorvh_link_request_seconds", "histogram", "Time from sending a request to its answer.");
    for (const LinkFigures::Snapshot &link : links)
        out.histogram("vigorvh_link_request_seconds", "link=\"" + label(link.name) + '"', link.request_s);
    out.family("vigorvh_link_cycle_seconds", "histogram", "Time between two polls of the link's fastest tags.");
    for (const LinkFigures::Snapshot &link : links)
        out.histogram("vigorvh_link_cycle_seconds", "link=\"" + label(link.name) + '"', link.cycle_s);
}

void brokerMetrics(Writer &out, const ConsoleModel::Broker &broker)
{
    out.family("vigorvh_broker_connected", "gauge", "1 while the MQTT broker is connected.");
    out.sample("vigorvh_broker_connected", QByteArray(), broker.connected ? 1 : 0);
    out.family("vigorvh_broker_published_total", "counter", "Messages handed to the broker connection.");
    out.sample("vigorvh_broker_published_total", QByteArray(), double(broker.published));
    out.family("vigorvh_broker_queued", "gauge", "Messages sent and not yet acknowledged by the broker.");
    out.sample("vigorvh_broker_queued", QByteArray(), double(broker.queued));
    out.family("vigorvh_broker_dropped_total", "counter", "Messages dropped (broker away, or too many unacknowledged).");
    out.sample("vigorvh_broker_dropped_total", QByteArray(), double(broker.dropped));
    out.family("vigorvh_broker_reconnects_total", "counter", "Broker connections after the first.");
    out.sample("vigorvh_broker_reconnects_total", QByteArray(), double(broker.reconnects));
    // Without a store its three families are left out altogether, rather than shown as 0.
    if (!broker.store)
        return;
    out.family("vigorvh_store_queued", "gauge", "Changes in the store, not yet acknowledged by the broker.");
    out.sample("vigorvh_store_queued", QByteArray(), double(broker.store_queued));
    out.family("vigorvh_store_replayed_total", "counter",
               "Changes the broker acknowledged after they waited in the store (an outage, a restart).");
    out.sample("vigorvh_store_replayed_total", QByteArray(), double(broker.store_replayed));
    out.family("vigorvh_store_dropped_total", "counter", "Changes that went unsent for the store's bounds.");
    out.sample("vigorvh_store_dropped_total", QByteArray(), double(broker.store_dropped));
}

// The standard process metrics, from /proc/self.
void processMetrics(Writer &out)
{
    // Where the file can't be opened the page simply ends without the process metrics.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold anything.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The split starts at the third field of the stat line, so an index here is the field's number
    // in proc(5) less 3: 11 and 12 are user and system time, 19 the start time, 20 the virtual
    // size and 21 the resident pages, the last one read.
    if (fields.size() < 22)
        return;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const double page = double(sysconf(_SC_PAGESIZE));
    // Both times are in clock ticks: 250 and 50 at 100 ticks a second make 3 seconds.
    const double cpu_s = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
    struct timespec now = {}, boot = {};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    // The wall clock less the time since boot is the moment of boot. The nanosecond part may be
    // negative and still adds up: 1000.2 less 100.5 is 900 - 0.3 = 899.7.
    const double boot_s = double(now.tv_sec) - double(boot.tv_sec) + double(now.tv_nsec - boot.tv_nsec) / 1e9;
    // The kernel gives the start in ticks after boot, hence the detour over the moment of boot to
    // reach the Unix epoch.
    const double start_s = boot_s + fields.at(19).toDouble() / ticks;
    struct rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    // stat is still open at this point, so its own descriptor is among those counted.
    const int open_fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());

    out.family("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
    out.sample("process_cpu_seconds_total", QByteArray(), cpu_s);
    out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    // The resident size is in pages, unlike the virtual size below, which is in bytes already:
    // 2560 pages of 4096 bytes are 10485760.
    out.sample("process_resident_memory_bytes", QByteArray(), fields.at(21).toDouble() * page);
    out.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    out.sample("process_virtual_memory_bytes", QByteArray(), fields.at(20).toDouble());
    out.family("process_open_fds", "gauge", "Number of open file descriptors.");
    out.sample("process_open_fds", QByteArray(), open_fds);
    out.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
    // The soft limit, which is the one the kernel enforces when a file is opened.
    out.sample("process_max_fds", QByteArray(), double(files.rlim_cur));
    out.family("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.");
    out.sample("process_start_time_seconds", QByteArray(), start_s);
}
} // namespace

QByteArray MetricsText::render(const ConsoleModel &model, int stream_clients)
{
    Writer out;
    // Each link's snapshot is taken once, before anything is written, so that all families on a
    // page show the same figures for it.
    QVector<LinkFigures::Snapshot> links;
    for (int i = 0; i < model.linkCount(); ++i)
        links << model.linkFigures(i).snapshot();
    linkMetrics(out, links);
    brokerMetrics(out, model.broker());
    out.family("vigorvh_http_stream_clients", "gauge", "Live streams of the console now open.");
    out.sample("vigorvh_http_stream_clients", QByteArray(), stream_clients);
    processMetrics(out);
    return out.text();
}
