#ifndef REPLYDIAGNOSIS_H
#define REPLYDIAGNOSIS_H

#include <QJsonObject>
#include <QString>

#include "LinkMonitor.h"

// Which of the causes a failure status stands for, as far as the host can
// tell from the last frame it saw go out and the bytes that came back: the
// length received against the length the request calls for, with the bytes;
// the error field of an error reply; a checksum that does not add up.
struct ReplyDiagnosis
{
    QString text;           // one clause, such as "the reply had 15 bytes where 14 were expected: ..."
    QJsonObject fields;     // reply (hex), reply_length, expected_length, plc_error

    // Empty when the exchange tells nothing beyond the status itself.
    static ReplyDiagnosis of(int status, const LinkMonitor::Exchange &exchange, int timeout_ms);
};

#endif // REPLYDIAGNOSIS_H
