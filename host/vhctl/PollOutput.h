#ifndef POLLOUTPUT_H
#define POLLOUTPUT_H

#include <QList>
#include <QString>
#include <QVector>

#include "Command.h"
#include "DriverSession.h"
#include "ItemReader.h"

class WatchStats;

// What read and watch print, in the command's output form:
// - text: tables of values; a watch shows one block a poll, headed by the
//   cycle and its time, redrawn in place on a terminal; a failed request is
//   named in the block (for a one-shot read: on standard error);
// - JSON: one object per item and poll, with its time;
// - CSV: rows of values (CsvLog);
// - quiet: the values of a poll on one line.
// Link losses and returns, and a watch's summary, go where they belong.
class PollOutput
{
public:
    explicit PollOutput(const Command &command);

    void start(int default_period_ms);
    // One poll (cycle 0: a one-shot read) of the items of the given indexes;
    // missed_periods: those skipped since the poll before (fixed rate).
    void poll(int cycle, const QList<int> &polled, const QVector<ItemResult> &results, qint64 missed_periods);
    void linkEvent(const DriverSession::LinkEvent &event, int reconnect_ms);
    // A link lost or back, as any command reports it: one line on standard
    // error, and a JSON record for --json.
    static void reportLinkEvent(const Command &command, const DriverSession::LinkEvent &event, int reconnect_ms);
    void summary(const WatchStats &stats);

private:
    void textPoll(int cycle, const QString &time, const QList<int> &polled, const QVector<ItemResult> &results,
                  qint64 missed_periods);
    void draw(const QStringList &lines);

    const Command &command_;
    bool watch_;
    bool in_place_;
    int drawn_lines_ = 0;
};

#endif // POLLOUTPUT_H
