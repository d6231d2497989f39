#ifndef EMULATOR_FAULTINJECTOR_H
#define EMULATOR_FAULTINJECTOR_H

#include <QByteArray>
#include <QList>
#include <QString>

#include "ReplyPlan.h"

// Faults on the reply path, for the whole run or for every N-th request.
// A fault changes only what goes back on the line: the request itself is
// always carried out (writes land in memory even when the reply is lost).
//
// A fault is given as MODE[:ARG[:ARG]][@N]; see modesHelp().
class FaultInjector
{
public:
    bool add(const QString &spec, QString *error);
    bool isEmpty() const { return faults_.isEmpty(); }

    // The plan for request number (1 for the first request of the run).
    ReplyPlan plan(qint64 number, const ReplyContent &content) const;

    static QString modesHelp();

private:
    enum Mode { Silence, Short, Extra, Checksum, Lowercase, ErrorField, Delay, Split, Close, Stale, Late,
                Station, Command, Refuse };
    struct Fault
    {
        Mode mode = Silence;
        qint64 every = 1;
        int number = -1;      // count, position or milliseconds; -1 when not given
        int number2 = -1;     // second number (split gap, late delay)
        QByteArray bytes;     // bytes to send (extra, stale, late), or the characters put in
                              // the reply (error field, station, command, refuse)
    };

    bool parseArguments(const QString &mode, const QStringList &args, Fault *fault, QString *error) const;
    static QByteArray corruptedBytes(QByteArray reply, const QList<Fault> &active);

    QList<Fault> faults_;
};

#endif // EMULATOR_FAULTINJECTOR_H
