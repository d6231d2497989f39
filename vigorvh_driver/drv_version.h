#ifndef DRV_VERSION_H
#define DRV_VERSION_H

#include "DriverExport.h"

// Writes the driver's version line, "[Driver Version] vMAJOR.MINOR.PATCH", and
// returns the version as major << 16 | minor << 8 | patch (VigorVHVersion.h,
// generated from the project's version).
DRV_EXPORT int drv_version();

#endif // DRV_VERSION_H
