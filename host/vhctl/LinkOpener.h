#ifndef LINKOPENER_H
#define LINKOPENER_H

#include <QString>

#include "SessionOptions.h"

class DrvEthernet;
class DrvSerial;
class LinkMonitor;

// Builds, configures and opens the link object as a host does before it
// hands the link to create_drvlib; the caller owns what it returns. The
// link reports what it carries to monitor.
namespace LinkOpener {

// A connected TCP link, or nullptr with the reason. Ctrl-C cuts the wait short.
DrvEthernet *openTcp(const SessionOptions &options, LinkMonitor &monitor, QString *error);
// An open serial link with its framing set, or nullptr with the reason.
DrvSerial *openSerial(const SessionOptions &options, LinkMonitor &monitor, QString *error);
// Opens port (named options.serial_device) and sets its framing; false, with
// the port closed and the reason, when it cannot.
bool openSerialPort(const SessionOptions &options, DrvSerial *port, QString *error);
// "simulation", "tcp 127.0.0.1:5020" or "serial /dev/ttyUSB0 9600 8N1".
QString describe(const SessionOptions &options);

} // namespace LinkOpener

#endif // LINKOPENER_H
