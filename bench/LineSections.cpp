#include "LineSections.h"

#include <QJsonArray>

#include "BenchEmulator.h"
#include "BenchLink.h"
#include "LineSeries.h"
#include "LineTiming.h"
#include "SideBySideSection.h"
#include "Stats.h"

namespace {
constexpr double kConstructedTarget = 1.05;
constexpr double kUpdatedTarget = 1.25;
// What a TCP cycle may take beyond its prescribed waits, per exchange, in
// round trips of libmodbus measured in the same run: the loopback's and the
// scheduler's speed differ between machines, the ratio much less.
constexpr double kTcpOverheadTarget = 8.0;
constexpr qint32 kTargetBaud = 9600;

// The length-driven wait: what a short frame may take beyond its line time, by line speed.
Target lengthDrivenTarget(qint32 baud, const QString &request)
{
    if (request != QLatin1String("read1") && request != QLatin1String("bitwrite"))
        return Target();
    switch (baud) {
    case 9600: return Target::atMost(1.05);
    case 19200: return Target::atMost(1.10);
    case 115200: return Target::atMost(1.20);
    default: return Target();
    }
}

RoundLimit serialLimit(const SectionContext &context, qint32 baud)
{
    // Slow lines get fewer rounds; every line gets a time budget.
    const int rounds = context.quick ? 9 : (baud <= kTargetBaud ? 41 : 51);
    return {rounds, context.quick ? 20000 : 90000};
}

QJsonArray exchangeList(const QVector<Exchange> &exchanges)
{
    QJsonArray list;
    for (const Exchange &exchange : exchanges)
        list.append(QJsonArray{exchange.request, exchange.reply});
    return list;
}

// What every line figure records about its series.
QJsonObject seriesDetails(const LineSeries &series, const LineTiming &timing)
{
    return {{QStringLiteral("samples"), series.cycle_ms.size()},
            {QStringLiteral("median_ms"), Stats::median(series.cycle_ms)},
            {QStringLiteral("p10_ms"), Stats::quantile(series.cycle_ms, 0.1)},
            {QStringLiteral("p90_ms"), Stats::quantile(series.cycle_ms, 0.9)},
            {QStringLiteral("min_ms"), Stats::minimum(series.cycle_ms)},
            {QStringLiteral("exchanges"), exchangeList(series.exchanges)},
            {QStringLiteral("prescribed_initial_waits_ms"), timing.prescribedMs(series.exchanges)},
            {QStringLiteral("cycles_ms"), Stats::rounded(series.cycle_ms)}};
}

Figure serialFigure(const LineSeries &series, const LineTiming &timing, qint32 baud)
{
    Figure figure;
    figure.id = QStringLiteral("serial.%1.%2.%3").arg(baud).arg(timing.key, series.request.key);
    figure.title = QStringLiteral("serial %1, %2: %3 / wire time").arg(baud).arg(timing.title, series.request.title);
    figure.unit = QStringLiteral("ratio");
    figure.errors = series.errors;
    const double wire_ms = charactersOf(series.exchanges) * characterMs(baud);
    figure.measured = !series.cycle_ms.isEmpty() && wire_ms > 0;
    figure.value = figure.measured ? Stats::median(series.cycle_ms) / wire_ms : 0.0;
    if (!timing.sleeps)
        figure.target = lengthDrivenTarget(baud, series.request.key);
    else if (baud == kTargetBaud)
        figure.target = Target::atMost(timing.key == QLatin1String("updated") ? kUpdatedTarget : kConstructedTarget);
    figure.details = seriesDetails(series, timing);
    figure.details.insert(QStringLiteral("wire_ms"), wire_ms);
    // The ratio of a driver with exact sleeps and no other cost. Where the
    // initial sleeps outlast the frames it is a floor; where polls end the
    // wait, real polls drift off the exact grid and land either side of it.
    figure.details.insert(QStringLiteral("exact_sleeps_ratio"),
                          timing.exactSleepsMs(series.exchanges, characterMs(baud)) / wire_ms);
    return figure;
}

Figure tcpFigure(const LineSeries &series, const LineTiming &timing)
{
    Figure figure;
    figure.id = QStringLiteral("tcp.%1").arg(series.request.key);
    figure.title = QStringLiteral("TCP: %1, cycle - prescribed waits").arg(series.request.title);
    figure.unit = QStringLiteral("ms");
    figure.errors = series.errors;
    figure.measured = !series.cycle_ms.isEmpty() && !series.exchanges.isEmpty();
    figure.value = figure.measured ? Stats::median(series.cycle_ms) - timing.prescribedMs(series.exchanges) : 0.0;
    figure.details = seriesDetails(series, timing);
    return figure;
}

// The overhead of a TCP figure per exchange over libmodbus's round trip of the same run.
Figure tcpRatioFigure(const Figure &overhead, const Figure &modbus)
{
    Figure figure;
    figure.id = overhead.id + QStringLiteral(".per_modbus");
    figure.title = overhead.title + QStringLiteral(", per exchange / libmodbus round trip");
    figure.unit = QStringLiteral("ratio");
    figure.errors = overhead.errors + modbus.errors;
    const int exchanges = overhead.details.value(QStringLiteral("exchanges")).toArray().size();
    figure.measured = overhead.measured && modbus.measured && modbus.value > 0 && exchanges > 0;
    figure.value = figure.measured ? overhead.value / exchanges / modbus.value : 0.0;
    figure.target = Target::atMost(kTcpOverheadTarget);
    figure.details = {{QStringLiteral("overhead_ms"), overhead.value},
                      {QStringLiteral("exchanges"), exchanges},
                      {QStringLiteral("libmodbus_median_ms"), modbus.value}};
    return figure;
}

const Figure *findFigure(const QList<Figure> &figures, const QString &id)
{
    for (const Figure &figure : figures) {
        if (figure.id == id)
            return &figure;
    }
    return nullptr;
}
} // namespace

QList<Figure> serialFigures(const SectionContext &context, qint32 baud, QString *error)
{
    BenchEmulator emulator(context.emulator, {QStringLiteral("--pty"), QStringLiteral("--baud"), QString::number(baud)});
    if (!emulator.start(error))
        return {};
    std::unique_ptr<BenchLink> link = BenchLink::serial(emulator.endpoint(), baud, error);
    if (!link || !link->attachDriver(*context.plugin, error))
        return {};
    QList<Figure> figures;
    const QList<LineTiming> timings{LineTiming::serialConstructed(baud), LineTiming::serialUpdated(baud)};
    for (const LineTiming &timing : timings) {
        if (timing.key == QLatin1String("updated"))
            link->updateSerialTiming();
        const QVector<LineSeries> all = measureLine(*link, emulator, BenchRequest::lineSet(), serialLimit(context, baud));
        for (const LineSeries &series : all)
            figures.append(serialFigure(series, timing, baud));
    }
    // The length-driven wait on a driver of its own, on the same line.
    link.reset();
    link = BenchLink::serial(emulator.endpoint(), baud, error, QStringLiteral("length"));
    if (!link || !link->attachDriver(*context.plugin, error))
        return figures;
    for (const LineSeries &series :
         measureLine(*link, emulator, BenchRequest::lineSet(), serialLimit(context, baud)))
        figures.append(serialFigure(series, LineTiming::lengthDriven(), baud));
    // The serial port goes before the emulator's pseudo-terminal.
    link.reset();
    return figures;
}

QList<Figure> tcpFigures(const SectionContext &context, QString *error)
{
    BenchEmulator emulator(context.emulator, {QStringLiteral("--tcp"), QStringLiteral("0")});
    if (!emulator.start(error))
        return {};
    std::unique_ptr<BenchLink> link = BenchLink::tcp(emulator.port(), error);
    if (!link || !link->attachDriver(*context.plugin, error))
        return {};
    const RoundLimit limit{context.quick ? 9 : 41, context.quick ? 15000 : 60000};
    QList<Figure> figures;
    for (const LineSeries &series : measureLine(*link, emulator, BenchRequest::lineSet(), limit))
        figures.append(tcpFigure(series, LineTiming::tcp()));
    link.reset();
    emulator.stop();
    const QList<Figure> side = sideBySideFigures(context, error);
    const Figure *modbus = findFigure(side, QStringLiteral("tcp.length.modbus"));
    const int line_figures = figures.size();
    for (int i = 0; i < line_figures; ++i)
        figures.append(tcpRatioFigure(figures.at(i), modbus ? *modbus : Figure()));
    return figures + side;
}
