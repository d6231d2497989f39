#ifndef LIVENESS_H
#define LIVENESS_H

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>

// Whether the gateway is alive: its main loop turns, and no link thread is
// stuck. A link thread is busy while it carries out one command (a request,
// or building or deleting its driver and link) and idle between them; it is
// stuck once busy for more than twice its budget (the longest one request
// may take with its retries). What the systemd watchdog pings and a health
// check report. Every operation may be called from any thread.
//
//   Liveness liveness;                       // owned by the gateway
//   int id = liveness.addThread("line1", 2000);
//   liveness.busy(id); ... liveness.idle(id);   // in the link's thread
//   liveness.mainTurned();                   // from a timer of the main loop
//   if (liveness.alive()) ...; liveness.problems() says why not
class Liveness
{
public:
    // A budget is never taken as shorter than this: a loaded machine may
    // delay a thread by that much without anything being wrong.
    static constexpr qint64 kLeastBudgetMs = 500;
    // The main loop is stuck when it has not turned for twice this.
    static constexpr qint64 kMainBudgetMs = 5000;

    // clock: milliseconds of a monotonic clock (default: the steady clock).
    explicit Liveness(std::function<qint64()> clock = {});

    int addThread(const QString &name, qint64 budget_ms);
    void removeThread(int id);
    void busy(int id);
    void idle(int id);
    void mainTurned();

    bool alive() const;
    // One text for each part that is not alive, empty while all are:
    // "line1: one command has taken 1200 ms (budget 500 ms)",
    // "main loop: has not turned for 10400 ms (budget 5000 ms)".
    QStringList problems() const;

private:
    struct Thread
    {
        QString name;
        qint64 budget_ms = 0;
        qint64 busy_since_ms = -1;   // -1: idle
    };

    std::function<qint64()> clock_;
    mutable std::mutex mutex_;
    std::map<int, Thread> threads_;
    int next_id_ = 0;
    qint64 main_turned_ms_ = 0;
};

#endif // LIVENESS_H
