#ifndef INTERRUPT_H
#define INTERRUPT_H

// Ctrl-C (SIGINT) and SIGTERM: the first one asks the running command to
// stop; a second one before the first was dealt with ends vhctl at once.
namespace Interrupt {

void install();
bool requested();
// The stop request has been dealt with (a shell goes on with the next line).
void clear();
// Waits ms milliseconds in short steps; false when a stop request cut it short.
bool sleep(int ms);

} // namespace Interrupt

#endif // INTERRUPT_H
