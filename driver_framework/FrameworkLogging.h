#ifndef FRAMEWORKLOGGING_H
#define FRAMEWORKLOGGING_H

#include <QLoggingCategory>

// The framework's diagnostics, at debug level unless said otherwise. A host
// switches them with Qt's filter rules, e.g. QT_LOGGING_RULES="vigorvh.*.debug=false".
//   vigorvh.framework  the driver core: timing, the request path, a link that cannot be used (warnings)
//   vigorvh.toolkit    the conversion helpers' refusals
Q_DECLARE_LOGGING_CATEGORY(lcFramework)
Q_DECLARE_LOGGING_CATEGORY(lcToolkit)

#endif // FRAMEWORKLOGGING_H
