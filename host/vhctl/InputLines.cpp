/*
 * Splits standard input into lines from a buffer that lives between calls, polling in 50 ms steps
 * so that a stop request is noticed while no input comes.
 */
#include "InputLines.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "Interrupt.h"

namespace {
constexpr int kPollMs = 50;
constexpr int kChunk = 4096;
} // namespace

bool InputLines::takeLine(QString *line)
{
    const int newline = int(buffer_.indexOf('\n'));
    // Once the input has ended, a last line without a newline still counts: "a\nb" yields "a",
    // then "b". An empty rest yields nothing.
    if (newline < 0 && !(end_ && !buffer_.isEmpty()))
        return false;
    const int size = newline < 0 ? int(buffer_.size()) : newline;
    *line = QString::fromUtf8(buffer_.left(size));
    buffer_.remove(0, newline < 0 ? size : size + 1);
    return true;
}

bool InputLines::next(QString *line)
{
    for (;;) {
        if (takeLine(line))
            return true;
        if (end_ || Interrupt::stopping())
            return false;
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, kPollMs) <= 0)
            continue;
        char chunk[kChunk];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0)
            buffer_.append(chunk, int(n));
        else if (n == 0 || errno != EINTR)
            end_ = true;
    }
}
