#ifndef GATEWAYLOG_H
#define GATEWAYLOG_H

#include <QString>

// The gateway's log on standard error: one line per change of state, never
// one per poll. The driver's own debug lines (written from the worker
// threads through Qt's message handler) are shown only when asked for.
namespace GatewayLog {

void install(bool show_driver_lines);
// "vigorvh-gateway: TEXT"
void line(const QString &text);

} // namespace GatewayLog

#endif // GATEWAYLOG_H
