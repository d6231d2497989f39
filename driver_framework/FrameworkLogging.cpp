/*
 * Defines the two logging categories, both enabled from debug level up.
 */
#include "FrameworkLogging.h"

Q_LOGGING_CATEGORY(lcFramework, "vigorvh.framework", QtDebugMsg)
Q_LOGGING_CATEGORY(lcToolkit, "vigorvh.toolkit", QtDebugMsg)
