/*
 * Puts vhctl's text on standard output and standard error and flushes after each call. json() goes
 * through out() and out() through write(), so a failed write is noticed in one place and sets a
 * flag that is never cleared; later output is then dropped silently. outputClosed() shares that
 * flag and can also set it without writing. error() goes to stderr and ignores the flag.
 */
#include "Console.h"

#include <QJsonDocument>

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_output_closed{false};
} // namespace

void Console::write(const QString &text)
{
    if (g_output_closed.load())
        return;
    const QByteArray bytes = text.toUtf8();
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // fwrite may only fill the buffer, so a full device or a gone reader often shows first in
    // fflush; both results count.
    if (std::fflush(stdout) != 0 || written != size_t(bytes.size())) {
        g_output_closed.store(true);
        std::clearerr(stdout);
    }
}

void Console::out(const QString &text)
{
    write(text + QLatin1Char('\n'));
}

void Console::json(const QJsonObject &object)
{
    out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void Console::error(const QString &message)
{
    // A message of several lines (the mistakes of a file) names vhctl on each.
    QString lines;
    for (const QString &line : message.split(QLatin1Char('\n')))
        lines += QStringLiteral("vhctl: %1\n").arg(line);
    const QByteArray bytes = lines.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool Console::outputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool Console::inputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool Console::outputClosed()
{
    if (g_output_closed.load())
        return true;
    // A pipe whose reader has gone reports an error; so does a closed descriptor.
    pollfd output = {STDOUT_FILENO, 0, 0};
    // No events are asked for, since poll reports these three conditions unasked; the timeout of 0
    // makes it a look without waiting.
    if (::poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)))
        g_output_closed.store(true);
    return g_output_closed.load();
}
