#ifndef TOPICNAMES_H
#define TOPICNAMES_H

#include <QString>

// The MQTT topics of the gateway, built from names in the configuration.
// A name becomes one topic level, so it must not be able to add levels or
// match other topics: no '/', '+', '#', nothing unprintable (control and
// format characters, NUL and direction marks among them), not empty, and
// no leading '$' (kept for system topics, such as
// the gateway's own $state and $gateway).
namespace TopicNames {

constexpr int kMaxNameLength = 100;
constexpr int kMaxPrefixLength = 200;

// Empty when name may be a topic level; else what is wrong with it.
QString checkName(const QString &name);
// The prefix may have several levels ("site/plant"), each a valid name.
QString checkPrefix(const QString &prefix);

QString value(const QString &prefix, const QString &link, const QString &tag);
QString set(const QString &prefix, const QString &link, const QString &tag);
QString result(const QString &prefix, const QString &link, const QString &tag);
// Status and time of a tag whose value topic holds the bare value.
QString status(const QString &prefix, const QString &link, const QString &tag);
QString linkState(const QString &prefix, const QString &link);
// The subscription that brings every set message of one link.
QString setFilter(const QString &prefix, const QString &link);
QString gateway(const QString &prefix);
QString stats(const QString &prefix);

// The tag of a set message on topic for link, or false when the topic is
// not <prefix>/<link>/<tag>/set with tag a single level; the tag is empty
// for <prefix>/<link>//set (which the link's subscription brings too).
bool parseSet(const QString &prefix, const QString &link, const QString &topic, QString *tag);

} // namespace TopicNames

#endif // TOPICNAMES_H
