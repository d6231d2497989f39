/*
 * Writes the trace, one time-stamped line per frame or note, to a file or standard error. frame()
 * and note() format their text and pass it to line(), which writes and flushes under a mutex
 * because several threads may call it. The first failure is kept for writeError() and stops all
 * later lines. Until open() succeeds, both calls do nothing.
 */
#include "FrameDump.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include "TimeText.h"

FrameDump::~FrameDump()
{
    // stderr is not owned and must stay open for the rest of the program.
    if (owned_ && file_)
        std::fclose(file_);
}

bool FrameDump::open(const QString &target, QString *error)
{
    target_ = target == QLatin1String("-") ? QStringLiteral("standard error") : target;
    if (target == QLatin1String("-")) {
        file_ = stderr;
        return true;
    }
    file_ = std::fopen(QFile::encodeName(target).constData(), "w");
    if (!file_) {
        *error = QStringLiteral("cannot write the trace file %1: %2")
                     .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    owned_ = true;
    return true;
}

void FrameDump::frame(const char *direction, const QByteArray &bytes)
{
    if (!file_)
        return;
    QByteArray text = bytes;
    for (char &c : text) {
        // The cast keeps bytes from 0x80 up from counting as negative: 02 30 31 shows as .01 and
        // 80 as a dot.
        if (quint8(c) < 0x20 || quint8(c) > 0x7E)
            c = '.';
    }
    line(QStringLiteral("%1 %2  |%3|").arg(QLatin1String(direction),
                                           QString::fromLatin1(bytes.toHex(' ').toUpper()),
                                           QString::fromLatin1(text)));
}

void FrameDump::note(const QString &text)
{
    if (file_)
        line(QStringLiteral("-- %1").arg(text));
}

void FrameDump::line(const QString &text)
{
    const QByteArray bytes = (TimeText::nowMicroseconds() + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!write_error_.isEmpty())
        return;
    // Cleared so that an old error isn't reported as this one; if the failure sets none, EIO
    // stands in.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file_) != size_t(bytes.size()) || std::fflush(file_) != 0)
        write_error_ = QStringLiteral("cannot write the trace to %1: %2; the trace is incomplete")
                           .arg(target_, QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO)));
}

QString FrameDump::writeError() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return write_error_;
}
