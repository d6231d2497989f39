/*
 * Defines the shared log category; debug messages stay enabled unless logging rules disable them.
 */
#include "VigorVHLogging.h"

Q_LOGGING_CATEGORY(lcDriver, "vigorvh.driver", QtDebugMsg)
