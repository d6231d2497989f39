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

// Pushes out what the link still holds to send and takes in what its
// descriptor has received. busy guards against a nested call from a signal
// that the link emits meanwhile.
template <typename Link>
void pump(Link &link, qintptr descriptor, bool &busy)
{
    if (busy)
        return;
    busy = true;
    if (link.bytesToWrite() > 0)
        link.flush();
    // Only wait when input is known to be there: a zero-time wait that finds
    // nothing would report a time-out error to the host.
    if (descriptorReadable(descriptor))
        link.waitForReadyRead(0);
    busy = false;
}

} // namespace LinkPump

#endif // LINKPUMP_H
