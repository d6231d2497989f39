/*
 * Runs a watch from its first poll to its exit code. run() has plan() group the items by period,
 * then alternates waitForPoll(), which sleeps and looks after the link, with poll(), which reads
 * the groups that are due and decides whether to go on. Results go to PollOutput and figures to
 * WatchStats. The reason for ending and the last failure stay in members, from which run() picks
 * the exit code.
 */
#include "WatchLoop.h"

#include <QElapsedTimer>
#include <QMap>

#include <algorithm>

#include "Console.h"
#include "DriverSession.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "ItemReader.h"
#include "PollOutput.h"
#include "Report.h"
#include "WatchStats.h"

// Groups items of equal period, so that each group has one read plan and one schedule. With an
// interval of 1000 and item periods 0, 500, 0, the groups are 500 with item 1 and 1000 with items
// 0 and 2.
void WatchLoop::plan()
{
    QMap<int, QList<int>> by_period;
    for (int i = 0; i < command_.items.size(); ++i) {
        const int period = command_.items.at(i).period_ms > 0 ? command_.items.at(i).period_ms
                                                               : command_.options.interval_ms;
        by_period[period] << i;
    }
    for (auto it = by_period.begin(); it != by_period.end(); ++it)
        groups_.append(Group{it.value(), ReadPlan(command_.items, it.value()),
                             WatchSchedule(it.key(), command_.options.fixed_rate)});
}

// Sleeps in slices of at most 100 ms, shorter when the poll or a reopening comes first, and looks
// at the link before each slice. False means that the wait was interrupted; end_ then stays
// Running and the last poll decides the exit code.
bool WatchLoop::waitForPoll(qint64 due_ms)
{
    // A link lost meanwhile is reported when it goes, not at the next poll.
    constexpr qint64 kLookMs = 100;
    for (;;) {
        session_.noticeLoss();
        if (session_.linkDown())
            session_.reopen(true);
        const qint64 reopen_ms = session_.nextReopenMs();
        qint64 until = qMin(due_ms, Interrupt::clockMs() + kLookMs);
        // A negative time means that no reopening is planned.
        if (reopen_ms >= 0)
            until = qMin(until, reopen_ms);
        if (!Interrupt::waitUntil(until))
            return false;
        if (Interrupt::clockMs() >= due_ms)
            return true;
    }
}

bool WatchLoop::poll(int cycle, PollOutput &output, WatchStats &stats)
{
    const qint64 started_ms = Interrupt::clockMs();
    QElapsedTimer took;
    took.start();
    QList<int> polled;
    // Sized for all items, so that an item's index finds its result; only the indexes in polled
    // are filled.
    QVector<ItemResult> results(command_.items.size());
    QList<Group *> due;
    for (Group &group : groups_) {
        // All groups are compared with the same start time, so one that falls due while another is
        // read waits for the next poll.
        if (group.schedule.dueMs() <= started_ms)
            due << &group;
    }
    for (Group *group : due) {
        QList<int> statuses;
        const QVector<ItemResult> group_results = ItemReader::read(session_, command_.items, group->plan, &statuses);
        for (const int status : statuses)
            stats.request(status);
        for (const int index : group->items) {
            results[index] = group_results.at(index);
            polled << index;
        }
    }
    // Groups are read in order of period; sorting brings the items back into the command's order.
    std::sort(polled.begin(), polled.end());
    const double poll_ms = took.nsecsElapsed() / 1e6;
    qint64 missed = 0;
    for (Group *group : due)
        missed += group->schedule.polled(started_ms, Interrupt::clockMs());
    stats.poll(poll_ms, missed);
    // Periods covered by a poll lie between it and the next, so the output gets them one poll
    // later.
    const qint64 missed_before = missed_before_;
    missed_before_ = missed;

    last_failed_ = false;
    for (const int index : polled) {
        const ItemResult &r = results.at(index);
        // One failed item makes the whole poll a failed one, and the last failure in item order is
        // the one kept.
        if (r.done && r.status != Status_Ok) {
            last_failed_ = true;
            last_failure_ = Report::failure(command_.items.at(index).describe(), r.status, r.cause);
            stopped_in_flight_ = r.status == Dcc_Stop && Interrupt::requested();
        }
    }
    output.poll(cycle, polled, results, missed_before);
    failed_in_a_row_ = last_failed_ ? failed_in_a_row_ + 1 : 0;

    // The order decides when several reasons hold: a stop request wins over a reached count.
    // Cycles start at 1, so a count of 0 never matches and sets no limit.
    if (Interrupt::stopping())
        end_ = End::Stopped;
    else if (cycle == command_.options.cycles)
        end_ = End::Count;
    else if (command_.options.max_failures > 0 && failed_in_a_row_ >= command_.options.max_failures)
        end_ = End::Failures;
    else if (session_.linkDown() && session_.reconnectMs() == 0)
        end_ = End::LinkGone;
    return end_ == End::Running;
}

int WatchLoop::run()
{
    plan();
    PollOutput output(command_);
    session_.setEventSink([&output, this](const DriverSession::LinkEvent &event) {
        output.linkEvent(event, session_.reconnectMs());
    });
    WatchStats stats(session_.counters());
    QElapsedTimer running;
    running.start();
    output.start(command_.options.interval_ms);
    const qint64 start_ms = Interrupt::clockMs();
    for (Group &group : groups_)
        group.schedule.start(start_ms);
    for (int cycle = 1;; ++cycle) {
        // The earliest due time of all groups wakes the loop. first() needs at least one group,
        // hence at least one item in the command.
        qint64 due_ms = groups_.first().schedule.dueMs();
        for (const Group &group : groups_)
            due_ms = qMin(due_ms, group.schedule.dueMs());
        if (!waitForPoll(due_ms) || !poll(cycle, output, stats))
            break;
    }
    stats.end(session_.counters(), running.nsecsElapsed() / 1e9);
    output.summary(stats);
    // The sink refers to the local output, so it has to go before run() returns.
    session_.setEventSink(nullptr);

    // Comes before the other endings, so a closed output decides the exit code even after failed
    // polls.
    if (Console::outputClosed())
        return ExitCode::OutputClosed;
    if (end_ == End::Failures) {
        Console::error(QStringLiteral("watch ended after %1 failed polls in a row (--max-failures): %2")
                           .arg(failed_in_a_row_).arg(last_failure_));
        return ExitCode::Failure;
    }
    if (end_ == End::LinkGone) {
        Console::error(QStringLiteral("watch ended: the link is lost and --reconnect 0 keeps it closed"));
        return ExitCode::Failure;
    }
    if (last_failed_) {
        Console::error(stopped_in_flight_ ? last_failure_ : QStringLiteral("the last poll failed: %1").arg(last_failure_));
        return ExitCode::Failure;
    }
    return ExitCode::Ok;
}
