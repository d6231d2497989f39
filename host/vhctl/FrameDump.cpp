#include "FrameDump.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include "TimeText.h"

FrameDump::~FrameDump()
{
    if (owned_ && file_)
        std::fclose(file_);
}

bool FrameDump::open(const QString &target, QString *error)
{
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
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file_);
    std::fflush(file_);
}
