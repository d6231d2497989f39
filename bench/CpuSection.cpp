/*
 * Measures the CPU cost of single operations by running a benchmark program by itself for times
 * and under callgrind for instruction counts. Each run's output is parsed into figures whose ids
 * share the stem made by cpuFigure(), and cpuFigures() uses that stem to put both figures of an
 * operation side by side. A run that yields nothing becomes a failure figure with the error text,
 * so the result is never empty.
 */
#include "CpuSection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
constexpr int kBenchmarkMs = 180000;
constexpr int kCallgrindMs = 240000;

// Instructions an operation may take at most.
Target instructionTarget(const QString &id)
{
    // The ids are built by cpuFigure() from operation names, so renaming an operation in the CPU
    // program drops its limit without an error.
    if (id == QLatin1String("cpu.compose_parse_read_2_words.instr"))
        return Target::atMost(1500);
    if (id == QLatin1String("cpu.unit_filter_8_entries_through_the_read_slot.instr"))
        return Target::atMost(2500);
    return Target();
}

// The operation names of the CPU program, as figure ids and titles.
QString slug(const QString &name)
{
    QString id = name.toLower();
    // Each run of other characters becomes one underscore: "Read 2 words (D)" gives
    // "read_2_words_d_".
    id.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return id;
}

Figure cpuFigure(const QString &name, const QString &what, const QString &unit)
{
    Figure figure;
    figure.id = QStringLiteral("cpu.%1.%2").arg(slug(name), what);
    figure.title = QStringLiteral("CPU: %1 (%2 per op)").arg(name, unit == QLatin1String("ns") ? QStringLiteral("time") : QStringLiteral("instructions"));
    figure.unit = unit;
    return figure;
}

bool runTool(const QString &program, const QStringList &arguments, int timeout_ms, QByteArray *output, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        *error = QStringLiteral("%1 did not finish in time").arg(QFileInfo(program).fileName());
        return false;
    }
    *output = process.readAllStandardOutput();
    // A crash is checked apart from the exit code, which says nothing after one.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(QFileInfo(program).fileName(),
                                                   QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

QList<Figure> nanoseconds(const CpuTools &tools, QString *error)
{
    // Quick mode trades precision for time: 3 repetitions of at least 0.05 s instead of 7 of 0.2
    // s. Only aggregates are reported, and the loop below picks the median from them.
    const QStringList arguments{QStringLiteral("--benchmark_format=json"),
                                QStringLiteral("--benchmark_repetitions=%1").arg(tools.quick ? 3 : 7),
                                QStringLiteral("--benchmark_report_aggregates_only=true"),
                                QStringLiteral("--benchmark_min_time=%1").arg(tools.quick ? 0.05 : 0.2)};
    QByteArray output;
    if (!runTool(tools.program, arguments, kBenchmarkMs, &output, error))
        return {};
    QList<Figure> figures;
    // Output that is not valid JSON becomes an empty array here and ends in the no-results error.
    const QJsonArray runs = QJsonDocument::fromJson(output).object().value(QStringLiteral("benchmarks")).toArray();
    for (const QJsonValue &value : runs) {
        const QJsonObject run = value.toObject();
        if (run.value(QStringLiteral("aggregate_name")).toString() != QLatin1String("median"))
            continue;
        Figure figure = cpuFigure(run.value(QStringLiteral("run_name")).toString(), QStringLiteral("ns"), QStringLiteral("ns"));
        // The value is stored without conversion, so a result in another unit does not count as
        // measured.
        figure.measured = run.value(QStringLiteral("time_unit")).toString() == QLatin1String("ns")
                          && !run.contains(QStringLiteral("error_occurred"));
        figure.value = run.value(QStringLiteral("cpu_time")).toDouble();
        figure.details = {{QStringLiteral("real_time_ns"), run.value(QStringLiteral("real_time")).toDouble()},
                          {QStringLiteral("iterations"), run.value(QStringLiteral("iterations")).toDouble()},
                          {QStringLiteral("statistic"), QStringLiteral("median CPU time of the repetitions")}};
        figures.append(figure);
    }
    if (figures.isEmpty())
        *error = QStringLiteral("the CPU benchmark reported no results");
    return figures;
}

// One callgrind dump: the operation it was taken after and the instructions in it.
bool readDump(const QString &path, QString *name, double *instructions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch trigger =
        QRegularExpression(QStringLiteral("^desc: Trigger: Client Request: (.+)$"), QRegularExpression::MultilineOption).match(text);
    // Either line gives the total; the first one found in the file is used.
    const QRegularExpressionMatch total =
        QRegularExpression(QStringLiteral("^(?:summary|totals): (\\d+)"), QRegularExpression::MultilineOption).match(text);
    // A dump without a client request trigger, such as one written at program exit, belongs to no
    // operation, and the caller skips it.
    if (!trigger.hasMatch() || !total.hasMatch())
        return false;
    *name = trigger.captured(1).trimmed();
    *instructions = total.captured(1).toDouble();
    return true;
}

QList<Figure> instructions(const CpuTools &tools, QString *error)
{
    // The same count goes to the program and divides the totals, so the two cannot drift apart.
    const long count = tools.quick ? 2000 : 10000;
    // Removed with its dumps when this function returns, so they have to be read before that.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("callgrind.out"));
    QByteArray output;
    if (!runTool(tools.valgrind, {QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + out,
                                  tools.program, QStringLiteral("--instructions"), QString::number(count)},
                 kCallgrindMs, &output, error))
        return {};
    QList<Figure> figures;
    // Callgrind adds a suffix to the file name for each requested dump, hence the wildcard.
    for (const QFileInfo &dump : QDir(dir.path()).entryInfoList({QStringLiteral("callgrind.out*")}, QDir::Files, QDir::Name)) {
        QString name;
        double total = 0.0;
        if (!readDump(dump.filePath(), &name, &total))
            continue;
        Figure figure = cpuFigure(name, QStringLiteral("instr"), QStringLiteral("instr"));
        figure.measured = true;
        // A total of 3000000 over 10000 operations gives 300 instructions each.
        figure.value = total / double(count);
        figure.target = instructionTarget(figure.id);
        figure.details = {{QStringLiteral("instructions"), total}, {QStringLiteral("operations"), double(count)}};
        figures.append(figure);
    }
    if (figures.isEmpty())
        *error = QStringLiteral("callgrind left no counts");
    return figures;
}

// The measured flag and the value keep their defaults; the error text goes into the details.
Figure failure(const QString &id, const QString &title, const QString &error)
{
    Figure figure;
    figure.id = id;
    figure.title = title;
    figure.details = {{QStringLiteral("error"), error}};
    return figure;
}
} // namespace

QList<Figure> cpuFigures(const CpuTools &tools)
{
    QList<Figure> figures;
    QString error;
    if (tools.program.isEmpty() || !QFileInfo(tools.program).isExecutable()) {
        figures.append(failure(QStringLiteral("cpu"), QStringLiteral("CPU: benchmark program (built without Google Benchmark?)"),
                               QStringLiteral("no CPU benchmark program")));
        return figures;
    }
    QList<Figure> times = nanoseconds(tools, &error);
    if (times.isEmpty())
        times.append(failure(QStringLiteral("cpu.ns"), QStringLiteral("CPU: time per operation"), error));
    QList<Figure> counts;
    if (tools.valgrind.isEmpty())
        counts.append(failure(QStringLiteral("cpu.instr"), QStringLiteral("CPU: instructions per operation (no valgrind)"),
                              QStringLiteral("valgrind not found")));
    else
        counts = instructions(tools, &error);
    // The figure for a missing valgrind already fills counts, so this covers only a run that gave
    // nothing.
    if (counts.isEmpty())
        counts.append(failure(QStringLiteral("cpu.instr"), QStringLiteral("CPU: instructions per operation"), error));
    // Time and instructions of one operation side by side.
    for (const Figure &time : times) {
        figures.append(time);
        // "cpu.read.ns" becomes "cpu.read". For the failure id "cpu.ns" the key is "cpu", which
        // matches every count.
        const QString key = time.id.left(time.id.lastIndexOf(QLatin1Char('.')));
        for (const Figure &count : counts) {
            // The dot keeps "cpu.read_1" from also matching "cpu.read_16.instr".
            if (count.id.startsWith(key + QLatin1Char('.')))
                figures.append(count);
        }
    }
    // Counts with no matching time follow at the end, such as the failure figure "cpu.instr"
    // beside successful times.
    for (const Figure &count : counts) {
        bool placed = false;
        for (const Figure &figure : figures)
            placed = placed || figure.id == count.id;
        if (!placed)
            figures.append(count);
    }
    return figures;
}
