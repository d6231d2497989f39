#ifndef EMULATOR_FRAMETRACE_H
#define EMULATOR_FRAMETRACE_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// One line per event, in the order of the events:
//   SECONDS LINK EVENT PAYLOAD
// SECONDS since the emulator started (six decimals), LINK "tcp#N" or
// "serial", EVENT one of req (a request frame), rep (reply bytes as they
// start to leave), skip (bytes dropped unanswered), fault (the fault modes
// applied to the next reply), open, close. Bytes are upper-case hex pairs
// separated by single spaces.
class FrameTrace
{
public:
    FrameTrace();
    ~FrameTrace();
    FrameTrace(const FrameTrace &) = delete;
    FrameTrace &operator=(const FrameTrace &) = delete;

    // "-" for standard error, otherwise a file that is created or emptied.
    bool open(const QString &target, QString *error);

    void bytes(const QString &link, const char *event, const QByteArray &bytes);
    void note(const QString &link, const char *event, const QString &text);
    // Writes out the lines so far. Called before reply bytes leave and before
    // the emulator waits, so a reader that has a reply, or finds the emulator
    // idle, finds every line up to it; the answer path pays one write for all.
    void flush();

private:
    void line(const QString &link, const char *event, const QByteArray &payload);

    FILE *file_ = nullptr;
    bool owned_ = false;
    bool pending_ = false;   // lines written but not yet flushed
    qint64 start_ns_;
};

#endif // EMULATOR_FRAMETRACE_H
