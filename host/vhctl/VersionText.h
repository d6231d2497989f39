#ifndef VERSIONTEXT_H
#define VERSIONTEXT_H

#include <QString>

// Version numbers as vhctl prints them.
namespace VersionText {

// The project's version, which vhctl carries ("1.6.72").
QString ofProject();
// A version number of drv_version: major in bits 16 up, minor in bits 8 to 15, patch below.
QString ofDriver(int number);

} // namespace VersionText

#endif // VERSIONTEXT_H
