/*
 * Measures one contestant under one load and turns the raw readings into figures with targets.
 * scaleFigures builds the load from its key, picks far ends and contestant, lets ScaleRun fill a
 * ScaleMeasurement and passes that to figuresOf, where FigureMaker gives each row its id, title
 * and measured flag. scaleComparisonFigures works on finished figures and pairs the two
 * contestants purely by those ids, so the id format ties both halves together.
 */
#include "ScaleSection.h"

#include <QHash>
#include <QJsonArray>

#include <cstdio>
#include <memory>

#include "ScaleGateway.h"
#include "ScaleNodeRed.h"
#include "ScaleRun.h"
#include "Stats.h"

namespace {
constexpr double kMiB = 1024.0 * 1024.0;
// Targets, each a ratio or a figure per core, so that another machine's speed does not move them:
constexpr double kSaturatedReadsPerCore = 1000000;   // a million tag reads a second on one core
constexpr double kSteadyReadsPerCore = 2000000;      // 100,000 a second on 5 % of a core
constexpr double kSteadyPeakMiB = 64;
constexpr double kChangesPublishedPerCore = 40000;   // 10,000 publications a second on 25 % of a core
constexpr double kChangeP95Periods = 2.0;            // 20 ms at a 10 ms poll period
// Set times are judged as multiples of the median echo of the same run: with an echo of 0.2 ms,
// p50 may take 5 ms and p99 25 ms.
constexpr double kSetP50Echoes = 25.0;               // the broker's round trip to a client of the bench
constexpr double kSetP99Echoes = 125.0;
constexpr double kOverNodeRed = 10.0;                // tag reads per core, the same load in the same run

// The window lengths follow from quick, then the branch for the key fills in the rates. A key
// other than steady or changes gets the saturated settings without an error. Fields not set here
// keep ScaleLoad's defaults.
ScaleLoad loadFor(const QString &key, int links, bool quick)
{
    ScaleLoad load;
    load.key = key;
    load.links = links;
    load.sets_per_s = 10;
    load.warmup_ms = quick ? 2000 : 5000;
    load.measure_ms = quick ? 8000 : 20000;
    if (key == QLatin1String("steady")) {
        // links x 1,024 tags at 100,000 tag reads a second, 1 % of the values changing each second.
        load.poll_ms = qRound(links * load.tags_per_link * 1000.0 / 100000.0);
        // With 64 links of 1,024 tags, 65,536 tags are polled every 655 ms (655.36 rounded) and
        // 655.36 values change a second. Rounding shifts the read rate more when links are few:
        // one link is polled every 10 ms instead of 10.24, which asks for 102,400 reads a second.
        load.changes_per_s = links * load.tags_per_link * 0.01;
        load.title = QStringLiteral("%1 links x 1,024 tags, polled every %2 ms (100,000 tags/s), 1 % changing a second")
                         .arg(links).arg(load.poll_ms);
    } else if (key == QLatin1String("changes")) {
        // A 10 ms period means 100 polls a second, so 10,000 changes a second come to about 100
        // changed values in each poll.
        load.poll_ms = 10;
        load.changes_per_s = 10000;
        load.run_words = 10;
        load.title = QStringLiteral("%1 link x 1,024 tags, polled every 10 ms, 10,000 changes a second").arg(links);
    } else {
        load.poll_ms = 1;
        load.changes_per_s = 1000;
        load.title = QStringLiteral("%1 links x 1,024 tags, saturated").arg(links);
        // Overwrites both window lengths set above, so quick makes no difference to this load.
        if (key == QLatin1String("smoke")) {
            load.warmup_ms = 1000;
            load.measure_ms = 2000;
            load.changes_per_s = 100;
            load.sets_per_s = 5;
        }
    }
    return load;
}

// Gives the rows of one run a common prefix, title form and measured rule. It holds references to
// its three arguments and must not outlive them.
class FigureMaker
{
public:
    FigureMaker(const ScaleLoad &load, const ScaleContestant &contestant, const ScaleMeasurement &m)
        : load_(load), contestant_(contestant), m_(m)
    {
        // A gateway run of the steady load on 64 links gets gateway-scale.gateway.steady.64; a
        // contestant with another name is filed under nodered. scaleComparisonFigures searches for
        // these words, so both places must change together.
        prefix_ = QStringLiteral("gateway-scale.%1.%2.%3")
                      .arg(contestant.name() == QLatin1String("gateway") ? QStringLiteral("gateway") : QStringLiteral("nodered"),
                           load.key).arg(load.links);
    }

    Figure make(const QString &key, const QString &what, const QString &unit, double value, bool measured = true,
                Target target = Target()) const
    {
        Figure figure;
        figure.id = prefix_ + QLatin1Char('.') + key;
        figure.title = QStringLiteral("%1, %2: %3").arg(contestant_.name(), load_.title, what);
        figure.unit = unit;
        figure.value = value;
        // Without a window no row counts as measured, whatever the caller passed. Callers use the
        // flag for gaps of their own, such as an empty sample list.
        figure.measured = measured && m_.window_s > 0;
        figure.target = target;
        return figure;
    }

private:
    const ScaleLoad &load_;
    const ScaleContestant &contestant_;
    const ScaleMeasurement &m_;
    QString prefix_;
};

// Each link's tag-read counter at both ends of the window, as the contestant reported them.
QJsonObject counterDetails(const ScaleMeasurement &m, const ScaleContestant &contestant)
{
    // The raw counters stay beside the totals the contestant derives from them, so that a reported
    // rate can be traced back to its readings.
    return {{QStringLiteral("window_s"), m.window_s},
            {QStringLiteral("tag_reads"), m.tag_reads},
            {QStringLiteral("tag_reads_first"), contestant.tagReads(m.first_counters)},
            {QStringLiteral("tag_reads_last"), contestant.tagReads(m.last_counters)},
            {QStringLiteral("published"), m.published},
            {QStringLiteral("first_counters"), m.first_counters},
            {QStringLiteral("last_counters"), m.last_counters}};
}

// Rows without data stay in the list, marked as not measured. The exceptions are the set rows,
// left out for a contestant without a set topic, and the row in poll periods, which belongs to the
// changes load.
QList<Figure> figuresOf(const ScaleLoad &load, const ScaleContestant &contestant, const ScaleMeasurement &m)
{
    const FigureMaker make(load, contestant, m);
    // A window of zero gives a rate of 0 instead of a division by zero.
    const double reads_per_s = m.window_s > 0 ? m.tag_reads / m.window_s : 0;
    const double published_per_s = m.window_s > 0 ? m.published / m.window_s : 0;
    const double cores = m.programCores();
    // The targets are the gateway's; Node-RED's rows show what it reached.
    const bool ours = contestant.name() == QLatin1String("gateway");
    // At most one of these three is true, and none for Node-RED, whose rows therefore carry a
    // default Target.
    const bool saturated = ours && load.key == QLatin1String("saturated");
    const bool steady = ours && load.key == QLatin1String("steady");
    const bool changes = ours && load.key == QLatin1String("changes");
    const double echo = Stats::median(m.echo_ms);

    Figure reads = make.make(QStringLiteral("tag_reads"), QStringLiteral("tag reads a second"), QStringLiteral("tags/s"),
                             reads_per_s);
    reads.details = counterDetails(m, contestant);
    reads.details.insert(QStringLiteral("placement"), m.placement);
    reads.details.insert(QStringLiteral("versions"), contestant.versions());
    Figure core = make.make(QStringLiteral("cores"), QStringLiteral("processor use (cores)"), QStringLiteral("cores"), cores);
    core.details = {{QStringLiteral("cpu_s_start"), m.program_start.cpu_s}, {QStringLiteral("cpu_s_end"), m.program_end.cpu_s},
                    {QStringLiteral("window_s"), m.window_s}};
    // For example, 100,000 reads a second on 0.04 cores make 2,500,000 per core, which meets the
    // steady target of 2,000,000.
    Target per_core_target = saturated ? Target::atLeast(kSaturatedReadsPerCore)
                                       : (steady ? Target::atLeast(kSteadyReadsPerCore) : Target());
    Figure per_core = make.make(QStringLiteral("tag_reads_per_core"), QStringLiteral("tag reads a second per core"),
                                QStringLiteral("tags/s"), cores > 0 ? reads_per_s / cores : 0, cores > 0, per_core_target);
    // The peak comes from the reading at the end of the window and counts only if that reading is
    // known.
    Figure rss = make.make(QStringLiteral("peak_rss"), QStringLiteral("peak resident memory"), QStringLiteral("MiB"),
                           double(m.program_end.peak_rss_bytes) / kMiB, m.program_end.known,
                           steady ? Target::atMost(kSteadyPeakMiB) : Target());
    Figure published = make.make(QStringLiteral("published"), QStringLiteral("publications a second"), QStringLiteral("msg/s"),
                                 published_per_s);
    // The published total stands beside the value messages received in the window, so a gap
    // between the two shows.
    published.details = {{QStringLiteral("published"), m.published},
                         {QStringLiteral("value_messages_received_in_window"), m.messages_in_window}};
    Figure published_core = make.make(QStringLiteral("published_per_core"), QStringLiteral("publications a second per core"),
                                      QStringLiteral("msg/s"), cores > 0 ? published_per_s / cores : 0, cores > 0,
                                      changes ? Target::atLeast(kChangesPublishedPerCore) : Target());
    QList<Figure> figures{reads, core, per_core, rss, published, published_core};

    const bool have_changes = !m.change_ms.isEmpty();
    // Lost changes have no time and so are missing from the percentiles. They are reported apart:
    // 9,990 timed and 10 lost give 10,000 changes and 10 errors.
    const QJsonObject change_details{{QStringLiteral("changes"), m.change_ms.size() + m.changes_lost},
                                     {QStringLiteral("lost"), m.changes_lost}};
    // The first number of a pair names the row, the second is the quantile computed; nothing
    // derives one from the other, so they must be kept in step.
    for (const auto &q : {qMakePair(50, 0.5), qMakePair(95, 0.95), qMakePair(99, 0.99)}) {
        Figure f = make.make(QStringLiteral("change_p%1").arg(q.first),
                             QStringLiteral("PLC change to MQTT message, p%1").arg(q.first), QStringLiteral("ms"),
                             Stats::quantile(m.change_ms, q.second), have_changes);
        f.details = change_details;
        f.errors = m.changes_lost;
        figures << f;
    }
    // Both contestants get this row under the changes load. A p95 of 18 ms over the 10 ms period
    // gives 1.8, within the gateway's limit of 2.
    if (load.key == QLatin1String("changes")) {
        Figure periods = make.make(QStringLiteral("change_p95_periods"),
                                   QStringLiteral("PLC change to MQTT message, p95 / poll period"), QStringLiteral("ratio"),
                                   Stats::quantile(m.change_ms, 0.95) / load.poll_ms, have_changes,
                                   changes ? Target::atMost(kChangeP95Periods) : Target());
        periods.errors = m.changes_lost;
        figures << periods;
    }
    const bool have_sets = !m.set_ms.isEmpty();
    if (!contestant.setTopic(0, 0).isEmpty()) {
        const QJsonObject set_details{{QStringLiteral("sets"), m.set_ms.size() + m.sets_lost}, {QStringLiteral("lost"), m.sets_lost},
                                      {QStringLiteral("broker_echo_median_ms"), echo}};
        for (const auto &q : {qMakePair(50, 0.5), qMakePair(99, 0.99)}) {
            Figure f = make.make(QStringLiteral("set_p%1").arg(q.first), QStringLiteral("set to result, p%1").arg(q.first),
                                 QStringLiteral("ms"), Stats::quantile(m.set_ms, q.second), have_sets);
            f.details = set_details;
            f.errors = m.sets_lost;
            // Dividing by the echo takes the broker's speed on this machine out of the figure: 4
            // ms with an echo of 0.2 ms is 20 echoes. Without an echo the row is 0 and not
            // measured.
            Figure ratio = make.make(QStringLiteral("set_p%1_echoes").arg(q.first),
                                     QStringLiteral("set to result, p%1 / the broker's round trip").arg(q.first),
                                     QStringLiteral("ratio"), echo > 0 ? Stats::quantile(m.set_ms, q.second) / echo : 0,
                                     have_sets && echo > 0,
                                     steady ? Target::atMost(q.first == 50 ? kSetP50Echoes : kSetP99Echoes) : Target());
            ratio.details = set_details;
            ratio.errors = m.sets_lost;
            figures << f << ratio;
        }
    }
    Figure echo_figure = make.make(QStringLiteral("broker_echo"), QStringLiteral("the broker's round trip to the bench, median"),
                                   QStringLiteral("ms"), echo, !m.echo_ms.isEmpty());
    Figure far = make.make(QStringLiteral("plc_cores"), QStringLiteral("the PLCs' processor use (cores, all together)"),
                           QStringLiteral("cores"), m.farCores());
    far.details = {{QStringLiteral("peak_rss_mib_all"), double(m.far_end.peak_rss_bytes) / kMiB}, {QStringLiteral("placement"), m.placement}};
    figures << echo_figure << far;
    return figures;
}
} // namespace

// Gives one ratio for each of the gateway's reads-per-core rows. Node-RED's rows are indexed in a
// first pass, so the order in which the contestants were measured does not matter.
QList<Figure> scaleComparisonFigures(const QList<Figure> &figures)
{
    // The pointers refer to elements of figures, which stays unchanged during the call. A key is
    // what follows the contestant in the id, such as saturated.64.tag_reads_per_core.
    QHash<QString, const Figure *> nodered;
    const QString ours = QStringLiteral("gateway-scale.gateway.");
    const QString theirs = QStringLiteral("gateway-scale.nodered.");
    for (const Figure &figure : figures) {
        if (figure.id.startsWith(theirs) && figure.id.endsWith(QLatin1String(".tag_reads_per_core")))
            nodered.insert(figure.id.mid(theirs.size()), &figure);
    }
    QList<Figure> ratios;
    for (const Figure &figure : figures) {
        if (!figure.id.startsWith(ours) || !figure.id.endsWith(QLatin1String(".tag_reads_per_core")))
            continue;
        // Null when Node-RED has no row for this load and number of links; the ratio is then still
        // listed, as not measured.
        const Figure *other = nodered.value(figure.id.mid(ours.size()));
        Figure ratio;
        ratio.id = figure.id.left(figure.id.size() - int(qstrlen(".tag_reads_per_core"))) + QStringLiteral(".over_nodered");
        // Drops what follows the last colon, which is the row's own wording added by FigureMaker,
        // and keeps contestant and load. This needs a wording without a colon.
        ratio.title = figure.title.section(QLatin1Char(':'), 0, -2) + QStringLiteral(": tag reads a second per core / Node-RED's");
        ratio.unit = QStringLiteral("ratio");
        // The null test must come first because the later terms read through the pointer, and the
        // last term keeps the division below from dividing by zero. For example, 1,200,000 over
        // 80,000 gives 15, above the target of 10.
        ratio.measured = other && other->measured && figure.measured && other->value > 0;
        ratio.value = ratio.measured ? figure.value / other->value : 0.0;
        ratio.errors = figure.errors;
        ratio.target = Target::atLeast(kOverNodeRed);
        ratio.details = {{QStringLiteral("gateway"), figure.value}, {QStringLiteral("nodered"), other ? other->value : 0.0}};
        ratios.append(ratio);
    }
    return ratios;
}

QList<Figure> scaleFigures(const SectionContext &context, const QString &load_key, int links, const QString &contestant_name,
                           QString *error)
{
    const ScaleLoad load = loadFor(load_key, links, context.quick);
    std::unique_ptr<ScaleFarEnds> plcs;
    // Declared after the far ends and so destroyed before them, while they still exist.
    std::unique_ptr<ScaleContestant> contestant;
    // The far ends go with the contestant: Modbus servers for Node-RED, emulators for the gateway.
    // Every name other than nodered selects the gateway.
    if (contestant_name == QLatin1String("nodered")) {
        plcs = std::make_unique<ModbusFarEnds>(context.modbus_server);
        contestant = std::make_unique<NodeRedContestant>(context.nodered);
    } else {
        plcs = std::make_unique<EmulatorFarEnds>(context.emulator);
        contestant = std::make_unique<GatewayContestant>();
    }
    ScaleMeasurement measurement;
    if (!ScaleRun(load, *plcs, *contestant).run(&measurement, error)) {
        // The log has to be printed here, as the contestant is destroyed on return. For the
        // gateway the cast gives null and the caller has error alone.
        if (auto *nodered = dynamic_cast<NodeRedContestant *>(contestant.get()))
            std::fprintf(stderr, "Node-RED's log ends:\n%s\n", nodered->logTail().constData());
        return {};
    }
    return figuresOf(load, *contestant, measurement);
}
