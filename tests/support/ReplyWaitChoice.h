#ifndef REPLYWAITCHOICE_H
#define REPLYWAITCHOICE_H

#include <QString>
#include <QtGlobal>

#include "DrvBase.h"

// The reply wait a test run asks of the links it opens: with the environment
// variable VIGORVH_TEST_REPLY_WAIT set to "length" a suite runs again with
// the link parameter that makes the driver wait for the expected length, and
// must show the same frames and statuses as with the prescribed wait.
inline void applyTestReplyWait(DrvBase &settings)
{
    const QString wait = qEnvironmentVariable("VIGORVH_TEST_REPLY_WAIT");
    if (!wait.isEmpty())
        settings.params.insert(QStringLiteral("reply_wait"), wait);
}

#endif // REPLYWAITCHOICE_H
