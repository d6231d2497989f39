#ifndef WATCHLOOP_H
#define WATCHLOOP_H

#include <QList>
#include <QString>

#include "Command.h"
#include "WatchSchedule.h"
#include "ReadPlan.h"

class DriverSession;
class PollOutput;

// A watch: polls its items until Ctrl-C, the count of polls, a closed
// output or too many failed polls in a row, keeping a lost link coming back
// meanwhile, and ends with a summary. Items with a poll period of their own
// are polled on their own schedule; a poll is every wake-up that finds at
// least one schedule due.
class WatchLoop
{
public:
    WatchLoop(DriverSession &session, const Command &command) : session_(session), command_(command) {}

    // The watch's exit code.
    int run();

private:
    struct Group
    {
        QList<int> items;
        ReadPlan plan;
        WatchSchedule schedule;
    };
    enum class End { Running, Stopped, Count, Failures, LinkGone };

    void plan();
    // Waits for the next poll, opening a lost link again when its time comes.
    bool waitForPoll(qint64 due_ms);
    // One poll of the due groups; false once the watch is to end.
    bool poll(int cycle, PollOutput &output, class WatchStats &stats);

    DriverSession &session_;
    const Command &command_;
    QList<Group> groups_;
    int failed_in_a_row_ = 0;
    bool last_failed_ = false;
    bool stopped_in_flight_ = false;
    qint64 missed_before_ = 0;   // periods the previous poll covered
    QString last_failure_;
    End end_ = End::Running;
};

#endif // WATCHLOOP_H
