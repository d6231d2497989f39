#ifndef HTTPCONFIGREADER_H
#define HTTPCONFIGREADER_H

#include "HttpConfig.h"

class ConfigMap;

// The http block of the configuration: listen address and login. A console
// on any address but the loopback must ask for a password.
namespace HttpConfigReader {

void read(const ConfigMap &map, HttpConfig *http);

} // namespace HttpConfigReader

#endif // HTTPCONFIGREADER_H
