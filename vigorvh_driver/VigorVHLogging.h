#ifndef VIGORVHLOGGING_H
#define VIGORVHLOGGING_H

#include <QLoggingCategory>

// The VigorVH driver's diagnostics (its version line, its serial timing,
// device names it does not know), at debug level, under "vigorvh.driver".
Q_DECLARE_LOGGING_CATEGORY(lcDriver)

#endif // VIGORVHLOGGING_H
