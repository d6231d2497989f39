/*
 * Turns one set message into the bytes to write to a tag, or into an error text for whoever sent
 * it. prepare finds the tag by name, refuses tags that are not writable and retained messages, and
 * then has SetValue parse the payload and TagCodec encode it.
 */
#include "WriteRequest.h"

#include "SetPayload.h"
#include "TagCodec.h"

namespace {
// Names are compared exactly, case included, and the first match wins.
int findTag(const LinkConfig &link, const QString &name)
{
    for (int i = 0; i < link.tags.size(); ++i) {
        if (link.tags.at(i).name == name)
            return i;
    }
    return -1;
}
} // namespace

bool WriteRequest::prepare(const LinkConfig &link, const QString &tag_name, const QByteArray &payload, bool retained,
                           WriteRequest *write, QString *error)
{
    if (tag_name.isEmpty()) {
        *error = QStringLiteral("the set topic names no tag (an empty level before /set)");
        return false;
    }
    const int index = findTag(link, tag_name);
    if (index < 0) {
        *error = QStringLiteral("link %1 has no tag '%2'").arg(link.name, tag_name);
        return false;
    }
    const TagConfig &tag = link.tags.at(index);
    if (!tag.writable) {
        *error = QStringLiteral("tag %1 is not writable").arg(tag.name);
        return false;
    }
    if (retained) {
        *error = QStringLiteral("a retained set message is not carried out (it would write again on every "
                                "reconnection); publish set messages without retain");
        return false;
    }
    SetValue value;
    // Parsing and encoding both leave their cause here, and encoding is skipped when parsing
    // fails.
    QString reason;
    // An array's payload may be as long as its values.
    if (!SetValue::parse(payload, &value, &reason, SetValue::kMaxPayloadBytes * tag.count)
        || !TagCodec::encode(tag, value, &write->data, &write->value, &reason)) {
        *error = QStringLiteral("not a value for tag %1 (%2): %3").arg(tag.name, tag.codec().formatName(), reason);
        return false;
    }
    // Set only on success, as a position in link.tags; after a false return write is not to be
    // used.
    write->tag = index;
    return true;
}
