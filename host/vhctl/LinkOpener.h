#ifndef LINKOPENER_H
#define LINKOPENER_H

#include <QString>

#include "LinkSettings.h"

class DrvEthernet;
class DrvSerial;
class LinkMonitor;

// Builds, configures and opens the link object as a host does before it
// hands the link to create_drvlib; the caller owns what it returns. The
// link reports what it carries to monitor.
namespace LinkOpener {

// A connected TCP link, or nullptr with the reason. Ctrl-C cuts the wait short.
DrvEthernet *openTcp(const LinkSettings &options, LinkMonitor &monitor, QString *error);
// An open serial link with its framing set, or nullptr with the reason.
DrvSerial *openSerial(const LinkSettings &options, LinkMonitor &monitor, QString *error);

} // namespace LinkOpener

#endif // LINKOPENER_H
