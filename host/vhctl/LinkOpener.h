#ifndef LINKOPENER_H
#define LINKOPENER_H

#include <QString>

#include "SessionOptions.h"

class DrvEthernet;
class DrvSerial;

// Builds, configures and opens the link object as a host does before it
// hands the link to create_drvlib; the caller owns what it returns.
namespace LinkOpener {

// A connected TCP link, or nullptr with the reason.
DrvEthernet *openTcp(const SessionOptions &options, QString *error);
// An open serial link with its framing set, or nullptr with the reason.
DrvSerial *openSerial(const SessionOptions &options, QString *error);
// "simulation", "tcp 127.0.0.1:5020" or "serial /dev/ttyUSB0 9600 8N1".
QString describe(const SessionOptions &options);

} // namespace LinkOpener

#endif // LINKOPENER_H
