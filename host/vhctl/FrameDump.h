#ifndef FRAMEDUMP_H
#define FRAMEDUMP_H

#include <QByteArray>
#include <mutex>
#include <QString>

#include <cstdio>

#include "LinkTap.h"

// The frame trace of --trace: one line per chunk of bytes that crossed the
// link, written and flushed at once from whichever thread moved them:
//   TIME TX 02 30 31 35 31 31 43 43 38 30 32 03 43 32  |.01511CC802.C2|
// TIME is ISO 8601 local time with microseconds and the UTC offset; TX bytes
// went out, RX bytes came in (as the driver took them); the bytes in hex,
// then between bars as text, every unprintable byte a dot. Lines of the link's
// own events read "TIME -- what happened".
class FrameDump : public LinkTap
{
public:
    FrameDump() = default;
    ~FrameDump() override;
    FrameDump(const FrameDump &) = delete;
    FrameDump &operator=(const FrameDump &) = delete;

    // "-" for standard error, otherwise a file that is created or emptied.
    bool open(const QString &target, QString *error);
    void frame(const char *direction, const QByteArray &bytes) override;
    void note(const QString &text) override;
    // Empty while every line was written; else one line that says what
    // failed first ("cannot write the trace to /dev/full: No space left on
    // device"); the lines after it are not written.
    QString writeError() const;

private:
    void line(const QString &text);

    mutable std::mutex mutex_;
    QString target_;
    QString write_error_;
    FILE *file_ = nullptr;
    bool owned_ = false;
};

#endif // FRAMEDUMP_H
