#include "LinkPump.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace LinkPump {

bool descriptorReadable(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    if (descriptor < 0)
        return false;
    pollfd entry{};
    entry.fd = static_cast<int>(descriptor);
    entry.events = POLLIN;
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
#else
    // Elsewhere let Qt's own zero-time wait find out.
    return descriptor != -1;
#endif
}

} // namespace LinkPump
