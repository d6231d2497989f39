// The gateway-scale section of the benchmarks, run small (2 links, a few
// seconds): it runs, and every figure it prints follows from the counters,
// processor times and samples it recorded beside it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {
// Passed as --links and also written into kPrefix as "2", so the two change together.
constexpr int kLinks = 2;
// Not passed to the bench. It has to agree with the tags per link that the smoke load sets up,
// because the lower bound on reads before the window is 2 * 1024 = 2048.
constexpr int kTagsPerLink = 1024;
constexpr int kRunMs = 100000;
// Figure ids carry the load and the link count the bench was started with. A change to either
// argument in initTestCase() needs the same change here, or no figure is found.
const QString kPrefix = QStringLiteral("gateway-scale.gateway.smoke.2.");

// Adds one counter over the entries of the "links" object, whatever their names. A missing object
// or counter counts as 0 instead of failing here, so callers check that the result is above zero
// or lies within bounds.
double sumOfLinks(const QJsonObject &counters, const char *key)
{
    double sum = 0;
    const QJsonObject links = counters.value(QLatin1String("links")).toObject();
    for (auto it = links.begin(); it != links.end(); ++it)
        sum += it.value().toObject().value(QLatin1String(key)).toDouble();
    return sum;
}

// Relative to b, the expected value, with an absolute floor of 1e-9 once b is below 1: for b =
// 200000 a difference of 0.0002 passes. The figures went through division and JSON text, so exact
// equality is too strict.
bool near(double a, double b)
{
    return qAbs(a - b) <= 1e-9 * qMax(1.0, qAbs(b));
}
} // namespace

// The bench runs once, in initTestCase(), and the other slots only read figures_. Qt Test skips
// them if initTestCase() fails, so they can count on the figures it checked for.
class TestBenchScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tagReadsAreTheGatewaysStats();
    void perCoreFiguresFollowFromProcessorTime();
    void publicationsAreTheGatewaysCount();
    void latenciesComeFromSamples();

private:
    // Takes the key without the prefix. An unknown key gives an empty object, whose numbers read
    // as 0 and whose flags read as false.
    QJsonObject figure(const QString &key) const { return figures_.value(kPrefix + key); }
    // Keyed by the full id, prefix included; a later line with the same id replaces the earlier
    // one.
    QHash<QString, QJsonObject> figures_;
};

void TestBenchScale::initTestCase()
{
    QProcess bench;
    // Errors of the bench go straight to the test's own error output, while standard output stays
    // captured for the parsing below.
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(QStringLiteral(VIGORVH_BENCH_FILE), {QStringLiteral("--section"), QStringLiteral("gateway-scale"),
                                                     QStringLiteral("--load"), QStringLiteral("smoke"),
                                                     QStringLiteral("--links"), QString::number(kLinks)});
    // False on a time-out and also when the bench could not be started. The exit code means
    // something only after this.
    QVERIFY(bench.waitForFinished(kRunMs));
    QCOMPARE(bench.exitCode(), 0);
    for (const QByteArray &line : bench.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("FIGURE "))
            continue;
        // Skips the seven characters of "FIGURE ". A line that is not valid JSON ends up under an
        // empty id, so its figure is reported as missing below.
        const QJsonObject object = QJsonDocument::fromJson(line.mid(7)).object();
        figures_.insert(object.value(QLatin1String("id")).toString(), object);
    }
    // Each figure must be present and flagged as measured; passing the key as the message names
    // the one that failed.
    for (const char *key : {"tag_reads", "cores", "tag_reads_per_core", "peak_rss", "published", "published_per_core",
                            "change_p50", "change_p95", "change_p99", "set_p50", "set_p99", "broker_echo", "plc_cores"}) {
        QVERIFY2(figures_.contains(kPrefix + QLatin1String(key)), key);
        QVERIFY2(figure(QLatin1String(key)).value(QLatin1String("measured")).toBool(), key);
    }
}

void TestBenchScale::tagReadsAreTheGatewaysStats()
{
    const QJsonObject reads = figure(QStringLiteral("tag_reads"));
    const QJsonObject details = reads.value(QLatin1String("details")).toObject();
    const QJsonObject first = details.value(QLatin1String("first_counters")).toObject();
    const QJsonObject last = details.value(QLatin1String("last_counters")).toObject();
    QCOMPARE(last.value(QLatin1String("links")).toObject().size(), kLinks);
    // Every tag was read before the window opened, and the links read on in it.
    QVERIFY(sumOfLinks(first, "tag_reads") >= kLinks * kTagsPerLink);
    // The counters run on from before the window, so only the difference between the two snapshots
    // belongs to it.
    const double in_window = sumOfLinks(last, "tag_reads") - sumOfLinks(first, "tag_reads");
    QVERIFY(in_window > 0);
    QCOMPARE(details.value(QLatin1String("tag_reads")).toDouble(), in_window);
    const double window_s = details.value(QLatin1String("window_s")).toDouble();
    QVERIFY(window_s > 0);
    // The figure is a rate: 20480 reads in a window of 2 s have to be reported as 10240.
    QVERIFY(near(reads.value(QLatin1String("value")).toDouble() * window_s, in_window));
    // A poll of the merged requests reads 8 to 127 tags.
    const double polls = sumOfLinks(last, "polls") - sumOfLinks(first, "polls");
    // Ten polls allow 80 to 1270 reads. With no polls counted the upper bound is 0, which the
    // reads above zero already exceed.
    QVERIFY(in_window >= 8 * polls && in_window <= 127 * polls);
    const QJsonObject placement = details.value(QLatin1String("placement")).toObject();
    QVERIFY(placement.contains(QLatin1String("plc_cpus")));
    QVERIFY(!details.value(QLatin1String("versions")).toObject().value(QLatin1String("gateway")).toString().isEmpty());
}

void TestBenchScale::perCoreFiguresFollowFromProcessorTime()
{
    const QJsonObject cores = figure(QStringLiteral("cores"));
    const QJsonObject details = cores.value(QLatin1String("details")).toObject();
    const double cpu_s = details.value(QLatin1String("cpu_s_end")).toDouble() - details.value(QLatin1String("cpu_s_start")).toDouble();
    QVERIFY(cpu_s > 0);
    // Cores are processor seconds per second of window: 1.5 s of processor time in a 3 s window is
    // 0.5 cores.
    QVERIFY(near(cores.value(QLatin1String("value")).toDouble() * details.value(QLatin1String("window_s")).toDouble(), cpu_s));
    const double reads = figure(QStringLiteral("tag_reads")).value(QLatin1String("value")).toDouble();
    // Checked as a product, so the test itself needs no division by the cores figure.
    QVERIFY(near(figure(QStringLiteral("tag_reads_per_core")).value(QLatin1String("value")).toDouble()
                     * cores.value(QLatin1String("value")).toDouble(), reads));
    QVERIFY(figure(QStringLiteral("peak_rss")).value(QLatin1String("value")).toDouble() > 0);
}

void TestBenchScale::publicationsAreTheGatewaysCount()
{
    // The counters and the window come from the tag_reads figure on purpose: the published figure
    // agrees with them only if both were taken over the same window.
    const QJsonObject reads = figure(QStringLiteral("tag_reads")).value(QLatin1String("details")).toObject();
    const double published = reads.value(QLatin1String("last_counters")).toObject().value(QLatin1String("broker")).toObject()
                                 .value(QLatin1String("published")).toDouble()
                             - reads.value(QLatin1String("first_counters")).toObject().value(QLatin1String("broker")).toObject()
                                   .value(QLatin1String("published")).toDouble();
    const QJsonObject figure_published = figure(QStringLiteral("published"));
    QCOMPARE(figure_published.value(QLatin1String("details")).toObject().value(QLatin1String("published")).toDouble(), published);
    QVERIFY(near(figure_published.value(QLatin1String("value")).toDouble() * reads.value(QLatin1String("window_s")).toDouble(),
                 published));
    // The bench changed values in the window, so the gateway published.
    QVERIFY(published > 0);
}

void TestBenchScale::latenciesComeFromSamples()
{
    const QJsonObject details = figure(QStringLiteral("change_p50")).value(QLatin1String("details")).toObject();
    // Without samples the percentiles below would mean nothing.
    QVERIFY(details.value(QLatin1String("changes")).toInt() > 0);
    const double p50 = figure(QStringLiteral("change_p50")).value(QLatin1String("value")).toDouble();
    const double p95 = figure(QStringLiteral("change_p95")).value(QLatin1String("value")).toDouble();
    const double p99 = figure(QStringLiteral("change_p99")).value(QLatin1String("value")).toDouble();
    // With p50 above zero and the order kept, p95 and p99 are above zero too.
    QVERIFY(p50 > 0 && p50 <= p95 && p95 <= p99);
    const QJsonObject sets = figure(QStringLiteral("set_p50")).value(QLatin1String("details")).toObject();
    QVERIFY(sets.value(QLatin1String("sets")).toInt() > 0);
    const double set50 = figure(QStringLiteral("set_p50")).value(QLatin1String("value")).toDouble();
    QVERIFY(set50 > 0 && set50 <= figure(QStringLiteral("set_p99")).value(QLatin1String("value")).toDouble());
    const double echo = figure(QStringLiteral("broker_echo")).value(QLatin1String("value")).toDouble();
    // The set latency expressed in broker echoes: a median set of 6 against an echo of 2 gives 3.
    // This key is not in the list initTestCase() checks, so a missing figure would read as 0 here.
    QVERIFY(near(figure(QStringLiteral("set_p50_echoes")).value(QLatin1String("value")).toDouble() * echo, set50));
}

QTEST_GUILESS_MAIN(TestBenchScale)
#include "tst_bench_scale.moc"
