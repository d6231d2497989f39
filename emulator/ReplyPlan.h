#ifndef EMULATOR_REPLYPLAN_H
#define EMULATOR_REPLYPLAN_H

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtGlobal>

// The parts of a reply as the PLC would send it.
struct ReplyContent
{
    QByteArray station_text;
    QByteArray command_text;
    QByteArray error_field;   // two characters
    QByteArray data;          // raw bytes, written as hex
};

// What actually goes back on the line for one request: pieces sent one after
// the other, each after a gap, and whether the connection closes afterwards.
struct ReplyPlan
{
    struct Piece
    {
        QByteArray bytes;
        qint64 gap_ns = 0;    // pause after the previous piece (or after the request)
    };
    QList<Piece> pieces;      // empty: silence
    bool close_after = false; // TCP: close the connection after the last piece
    QStringList faults;       // the fault modes applied, for the trace
};

#endif // EMULATOR_REPLYPLAN_H
