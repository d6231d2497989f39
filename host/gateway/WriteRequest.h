#ifndef WRITEREQUEST_H
#define WRITEREQUEST_H

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "GatewayConfig.h"

// A write to one tag, made from a set message only after every check has
// passed; a message that fails one is refused and nothing reaches the PLC.
struct WriteRequest
{
    int tag = -1;           // index into the link's tags
    QByteArray data;        // the driver's data array
    QJsonValue value;       // the value as it will read back

    // False with the reason for the refusal: no such tag, a tag that is not
    // writable, a retained message (it would write again on every
    // reconnection), or a payload that is not a value of the tag's format.
    static bool prepare(const LinkConfig &link, const QString &tag_name, const QByteArray &payload, bool retained,
                        WriteRequest *write, QString *error);
};

#endif // WRITEREQUEST_H
