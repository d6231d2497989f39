#ifndef STORECONFIGREADER_H
#define STORECONFIGREADER_H

#include "StoreConfig.h"

class ConfigMap;

// The store key of the configuration: false (no store), true, or a mapping
// of path, max_mb and max_age_s.
namespace StoreConfigReader {

void read(const ConfigMap &top, StoreConfig *store);

} // namespace StoreConfigReader

#endif // STORECONFIGREADER_H
