#ifndef LINKPUMP_H
#define LINKPUMP_H

#include <QtGlobal>

// Qt's sockets and serial ports move bytes between the operating system and
// their buffers only from an event loop or a waitFor... call. A driver blocks
// its thread while it waits for a reply, so the link classes move the bytes
// themselves whenever they are asked how many have arrived.
namespace LinkPump {

// True when the descriptor has input (or an end of file) waiting, without blocking.
bool descriptorReadable(qintptr descriptor);

} // namespace LinkPump

#endif // LINKPUMP_H
