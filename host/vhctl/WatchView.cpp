/*
 * Shows each cycle of a watch as a JSON object or as a table of values. show() keeps the last good
 * data with its time and cycle, so a failed cycle still shows the older values, with the failure
 * below them. draw() then replaces the previous table on a terminal, or appends the new one
 * elsewhere.
 */
#include "WatchView.h"

#include <QDateTime>

#include "Console.h"
#include "DrvStatus.h"
#include "Report.h"

// Redrawing needs cursor movements, which would only litter a file, a pipe or JSON output.
WatchView::WatchView(const Command &command)
    : command_(command), in_place_(Console::outputIsTerminal() && !command.options.json)
{
}

void WatchView::start()
{
    if (command_.options.json)
        return;
    Console::out(QStringLiteral("watch %1, %2, station %3, every %4 ms; Ctrl-C ends it")
                     .arg(command_.range.describe(), command_.codec.formatName())
                     .arg(command_.options.station).arg(command_.options.interval_ms));
}

void WatchView::show(int cycle, int status, const QByteArray &data)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (command_.options.json) {
        QJsonObject object = Report::accessJson(command_, status, data);
        object.insert(QStringLiteral("command"), QStringLiteral("watch"));
        object.insert(QStringLiteral("cycle"), cycle);
        object.insert(QStringLiteral("time"), now.toString(Qt::ISODateWithMs));
        Console::json(object);
        return;
    }
    const QString time = now.toString(QStringLiteral("HH:mm:ss.zzz"));
    if (status == Status_Ok) {
        last_good_ = data;
        last_good_time_ = time;
        last_good_cycle_ = cycle;
    }
    QStringList lines;
    // Cycle 0 stands for no good read yet.
    if (last_good_cycle_ > 0)
        lines << QStringLiteral("cycle %1, last good read %2 (cycle %3)").arg(cycle).arg(last_good_time_).arg(last_good_cycle_);
    else
        lines << QStringLiteral("cycle %1, no good read yet").arg(cycle);
    lines << Report::valueTable(command_, last_good_);
    if (status != Status_Ok)
        lines << Report::failure(QStringLiteral("cycle %1 failed at %2").arg(cycle).arg(time), status);
    draw(lines);
}

void WatchView::draw(const QStringList &lines)
{
    QString text;
    // After a table of 12 lines the cursor goes up 12 lines first; the first table has nothing to
    // replace.
    if (in_place_ && drawn_lines_ > 0)
        text = QStringLiteral("\x1b[%1A\r\x1b[J").arg(drawn_lines_);   // up to the table, clear below
    text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Appended tables are parted by an empty line.
    if (!in_place_)
        text += QLatin1Char('\n');
    Console::write(text);
    // Counts list entries, so each must be a single line, or the next redraw starts too low.
    drawn_lines_ = int(lines.size());
}
