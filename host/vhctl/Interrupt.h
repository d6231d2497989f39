#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <QtGlobal>

// Ctrl-C (SIGINT) and SIGTERM: the first one asks the running command to
// stop; a second one before the first was dealt with ends vhctl at once.
// SIGPIPE is ignored: a closed standard output is noticed by Console and
// ends vhctl in order.
namespace Interrupt {

void install();
bool requested();
// The stop request has been dealt with (a shell goes on with the next line).
void clear();
// A stop request, or standard output gone: the running command ends.
bool stopping();
// Waits until the monotonic clock (QElapsedTimer's) reads deadline_ms, in
// short steps; false when stopping() cut it short.
bool waitUntil(qint64 deadline_ms);
// Milliseconds of the monotonic clock that waitUntil() reads.
qint64 clockMs();

} // namespace Interrupt

#endif // INTERRUPT_H
