/*
 * Puts the results of each poll into the command's output form, with link events and the closing
 * summary beside them. start() heads a text watch; poll() then branches on the form, and text goes
 * on through textPoll() and, for a watch, draw(). The state that ties one poll to the next is the
 * number of lines drawn last: draw() moves the cursor back over that many, and linkEvent() resets
 * it. The command is held by reference, so it must outlive this object.
 */
#include "PollOutput.h"

#include <QDateTime>
#include <QJsonObject>

#include "Console.h"
#include "CsvLog.h"
#include "DrvStatus.h"
#include "Report.h"
#include "TimeText.h"
#include "WatchStats.h"

// Redrawing writes escape sequences, so it takes a text watch and a terminal together; a pipe or a
// file gets its blocks one below the other.
PollOutput::PollOutput(const Command &command)
    : command_(command), watch_(command.verb == Command::Watch),
      in_place_(watch_ && command.options.output == Command::Text && Console::outputIsTerminal())
{
}

void PollOutput::start(int default_period_ms)
{
    if (!watch_ || command_.options.output != Command::Text)
        return;
    const QString every = QStringLiteral("every %1 ms%2").arg(default_period_ms)
                              .arg(QLatin1String(command_.options.fixed_rate ? " (fixed rate)" : ""));
    // A single item without a name has room for its format and station in the heading. Otherwise
    // the items are listed, each with its own period where it has one, as the period at the end is
    // only the default.
    if (command_.items.size() == 1 && command_.items.first().name.isEmpty()) {
        const AccessItem &item = command_.items.first();
        Console::out(QStringLiteral("watch %1, %2, station %3, %4; Ctrl-C ends it")
                         .arg(item.describe(), item.codec.formatName()).arg(item.station).arg(every));
        return;
    }
    QStringList items;
    for (const AccessItem &item : command_.items)
        items << item.describe() + (item.period_ms > 0 ? QStringLiteral(" every %1 ms").arg(item.period_ms) : QString());
    Console::out(QStringLiteral("watch %1; %2; Ctrl-C ends it").arg(items.join(QLatin1String(", ")), every));
}

void PollOutput::poll(int cycle, const QList<int> &polled, const QVector<ItemResult> &results, qint64 missed_periods)
{
    // Taken once, so that all objects or rows of one poll carry the same time.
    const QString time = TimeText::now();
    switch (command_.options.output) {
    case Command::Text:
        textPoll(cycle, time, polled, results, missed_periods);
        return;
    case Command::Json:
        // The indexes in polled address command_.items and results alike, so both must be in the
        // same order. An item that is not done is passed over, not reported as a failure.
        for (const int index : polled) {
            const ItemResult &r = results.at(index);
            if (!r.done)
                continue;
            QJsonObject object = Report::itemJson(command_.items.at(index), r.status, r.bytes, r.cause, r.cause_fields);
            object.insert(QStringLiteral("command"), QLatin1String(watch_ ? "watch" : "read"));
            if (watch_)
                object.insert(QStringLiteral("cycle"), cycle);
            object.insert(QStringLiteral("time"), time);
            Console::json(object);
        }
        return;
    case Command::Csv:
        for (const int index : polled) {
            if (results.at(index).done)
                CsvLog::values(command_.items.at(index), cycle, time, results.at(index).status, results.at(index).bytes);
        }
        return;
    case Command::Quiet: {
        // A poll with a failed request prints no values; the failure goes to standard error.
        QStringList values;
        // The values carry no labels, so a gap in the line could not be seen; one failed request
        // therefore holds back the line for the whole poll.
        bool all_ok = true;
        for (const int index : polled) {
            const ItemResult &r = results.at(index);
            if (!r.done)
                continue;
            all_ok = all_ok && r.status == Status_Ok;
            values << Report::plainValues(command_.items.at(index), r.bytes);
            // Only a watch names the failure here, with the cycle it fell in; for a one-shot read
            // nothing is printed at this point.
            if (watch_ && r.status != Status_Ok)
                Console::error(QStringLiteral("cycle %1: %2").arg(cycle)
                                   .arg(Report::failure(command_.items.at(index).describe(), r.status, r.cause)));
        }
        // When no item was done, all_ok is still true but there are no values; the second test
        // keeps an empty line from going out.
        if (all_ok && !values.isEmpty())
            Console::out(values.join(QLatin1Char(' ')));
        return;
    }
    }
}

void PollOutput::textPoll(int cycle, const QString &time, const QList<int> &polled, const QVector<ItemResult> &results,
                          qint64 missed_periods)
{
    QStringList lines;
    // The heading is one of the lines, so draw() counts it in the height of the block and the next
    // poll overwrites it too.
    if (watch_) {
        lines << QStringLiteral("cycle %1 at %2").arg(cycle).arg(time)
                     + (missed_periods > 0 ? QStringLiteral(" (%1 periods missed since the last poll)").arg(missed_periods)
                                         : QString());
    }
    for (const int index : polled) {
        const ItemResult &r = results.at(index);
        if (!r.done)
            continue;
        const AccessItem &item = command_.items.at(index);
        if (r.status == Status_Ok)
            lines << Report::valueTable(item, r.bytes);
        else if (watch_)
            lines << Report::failure(item.describe(), r.status, r.cause);
        // A one-shot read names its failures on standard error (see CommandRunner).
    }
    // A one-shot read has nothing to redraw and prints its rows without a heading.
    if (!watch_) {
        for (const QString &line : lines)
            Console::out(line);
        return;
    }
    draw(lines);
}

void PollOutput::draw(const QStringList &lines)
{
    // After a block of 5 lines the cursor stands on the line below it, so the sequence goes up 5
    // lines to the heading and clears from there to the end of the screen. A shorter block thus
    // leaves no old rows behind.
    QString text;
    if (in_place_ && drawn_lines_ > 0)
        text = QStringLiteral("\x1b[%1A\r\x1b[J").arg(drawn_lines_);   // up to the table, clear below
    text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // An empty line parts the blocks when they follow each other. In place it must be left out:
    // drawn_lines_ does not count it, and the next redraw would start one line too low.
    if (!in_place_)
        text += QLatin1Char('\n');
    Console::write(text);
    drawn_lines_ = int(lines.size());
}

void PollOutput::linkEvent(const DriverSession::LinkEvent &event, int reconnect_ms)
{
    reportLinkEvent(command_, event, reconnect_ms);
    drawn_lines_ = 0;   // the message broke into the table on a terminal
}

void PollOutput::reportLinkEvent(const Command &command, const DriverSession::LinkEvent &event, int reconnect_ms)
{
    const bool watch = command.verb == Command::Watch;
    QString line;
    if (event.kind == DriverSession::LinkEvent::Lost) {
        line = QStringLiteral("%1: %2").arg(event.link, event.reason);
        // The texts differ by whether the wait has grown: with reconnect_ms 1000, a retry_ms of
        // 2000 gives the first and 1000 the second. Commands other than watch, or a reconnect_ms
        // of 0, say nothing of a new try.
        if (watch && reconnect_ms > 0 && event.retry_ms > reconnect_ms)
            line += QStringLiteral("; reconnecting in %1 ms (lost again soon after it opened: the wait grows)")
                        .arg(event.retry_ms);
        else if (watch && reconnect_ms > 0)
            line += QStringLiteral("; reconnecting (first try in %1 ms, --reconnect)").arg(reconnect_ms);
    } else {
        line = QStringLiteral("%1: connected again (attempt %2)").arg(event.link).arg(event.attempts);
    }
    Console::error(line);
    if (command.options.output == Command::Json) {
        QJsonObject object;
        object.insert(QStringLiteral("event"),
                      QLatin1String(event.kind == DriverSession::LinkEvent::Lost ? "link_lost" : "link_restored"));
        object.insert(QStringLiteral("link"), event.link);
        if (event.kind == DriverSession::LinkEvent::Lost)
            object.insert(QStringLiteral("reason"), event.reason);
        else
            object.insert(QStringLiteral("attempts"), event.attempts);
        object.insert(QStringLiteral("time"), TimeText::now());
        Console::json(object);
    }
}

void PollOutput::summary(const WatchStats &stats)
{
    // Summary lines among CSV rows or quiet values would be read as data, so in those forms they
    // go to standard error, as they do when the output has been closed.
    const bool to_output = !Console::outputClosed()
                           && (command_.options.output == Command::Text || command_.options.output == Command::Json);
    if (to_output && command_.options.output == Command::Json) {
        QJsonObject object = stats.json();
        object.insert(QStringLiteral("command"), QStringLiteral("watch"));
        object.insert(QStringLiteral("time"), TimeText::now());
        Console::json(object);
        return;
    }
    for (const QString &line : stats.text()) {
        if (to_output)
            Console::out(line);
        else
            Console::error(line.trimmed());
    }
}
