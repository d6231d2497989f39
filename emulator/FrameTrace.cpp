/*
 * Writes time-stamped trace lines to a file or standard error. bytes() and note() do nothing until
 * open() has succeeded, then format through line(), which leaves the text in the stdio buffer
 * until flush().
 */
#include "FrameTrace.h"

#include "EmulatorClock.h"

#include <cerrno>
#include <cstring>

FrameTrace::FrameTrace() : start_ns_(monotonicNs())
{
}

FrameTrace::~FrameTrace()
{
    // Standard error is not owned and must stay open for other messages.
    if (owned_ && file_)
        std::fclose(file_);
}

bool FrameTrace::open(const QString &target, QString *error)
{
    if (target == QLatin1String("-")) {
        file_ = stderr;
        return true;
    }
    file_ = std::fopen(target.toLocal8Bit().constData(), "w");
    if (!file_) {
        *error = QStringLiteral("cannot write the trace file %1: %2")
                     .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    owned_ = true;
    return true;
}

void FrameTrace::bytes(const QString &link, const char *event, const QByteArray &bytes)
{
    if (file_)
        line(link, event, bytes.toHex(' ').toUpper());
}

void FrameTrace::note(const QString &link, const char *event, const QString &text)
{
    if (file_)
        line(link, event, text.toLocal8Bit());
}

void FrameTrace::line(const QString &link, const char *event, const QByteArray &payload)
{
    // Whole microseconds, split for printing: 1234567 becomes "1.234567".
    const qint64 us = (monotonicNs() - start_ns_) / 1000;
    std::fprintf(file_, "%lld.%06lld %s %s%s%s\n", static_cast<long long>(us / 1000000),
                 static_cast<long long>(us % 1000000), link.toLocal8Bit().constData(), event,
                 payload.isEmpty() ? "" : " ", payload.constData());
    pending_ = true;
}

void FrameTrace::flush()
{
    // pending_ is set only by line(), which needs an open file, so fflush() does not get a null
    // pointer, which would flush every output stream.
    if (pending_)
        std::fflush(file_);
    pending_ = false;
}
