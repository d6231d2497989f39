#ifndef CONFIGKEYS_H
#define CONFIGKEYS_H

#include <QList>
#include <QString>
#include <QStringList>

#include "LinkSettings.h"

// Every key of the gateway's configuration file, in one table: the reader
// accepts exactly these (any other key is a mistake), and the manual page
// vigorvh-gateway(5) is written from them, so the two cannot drift apart.
// A key that the reader learns goes in here, with its default and meaning.
struct ConfigKey
{
    const char *section;   // "", "broker", "broker.tls", "links[]", "links[].serial", "links[].tags[]"
    const char *name;
    const char *value;     // its default, or what it is ("required")
    const char *meaning;
};

namespace ConfigKeys {

const QList<ConfigKey> &all();
// The sections in the order of the file.
QStringList sections();
// The keys of one section, in the table's order.
QStringList names(const char *section);
// A serial setting the port refused, named by the link's key that gives it
// (the reason follows the link's name): "serial.baud 50", "serial.framing 7O1".
QString settingWords(const LinkSettings &settings, LinkSettings::SerialSetting setting);

} // namespace ConfigKeys

#endif // CONFIGKEYS_H
