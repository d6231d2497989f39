#ifndef EMULATOR_FRAMETRACE_H
#define EMULATOR_FRAMETRACE_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// One line per event, written at once:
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

private:
    void line(const QString &link, const char *event, const QByteArray &payload);

    FILE *file_ = nullptr;
    bool owned_ = false;
    qint64 start_ns_;
};

#endif // EMULATOR_FRAMETRACE_H
