/*
 * Logs the dotted version, then returns the packed one.
 */
#include "drv_version.h"

#include <QDebug>
#include <QString>

#include "VigorVHLogging.h"
#include "VigorVHVersion.h"

int drv_version()
{
    qCDebug(lcDriver) << QString::fromLatin1("[Driver Version] v%1.%2.%3")
                             .arg(VigorVHVersion::kMajor).arg(VigorVHVersion::kMinor).arg(VigorVHVersion::kPatch);
    // Version 1.2.3 gives 0x010203, even when lcDriver's debug output is off.
    return VigorVHVersion::kNumber;
}
