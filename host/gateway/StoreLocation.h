#ifndef STORELOCATION_H
#define STORELOCATION_H

#include <QString>

#include "StoreConfig.h"

// Where the store's file lives: the path the configuration gives, as it is,
// or store.sqlite in the gateway's state folder: $STATE_DIRECTORY (systemd's
// StateDirectory), else $XDG_STATE_HOME/vigorvh-gateway, else
// ~/.local/state/vigorvh-gateway; the folders it makes are its owner's only.
namespace StoreLocation {

constexpr const char *kFileName = "store.sqlite";

// false with *error when there is no state folder or it cannot be made.
bool resolve(const StoreConfig &config, QString *path, QString *error);
// The state folder, made if missing (0700); empty with *error when none.
QString stateFolder(QString *error);

} // namespace StoreLocation

#endif // STORELOCATION_H
