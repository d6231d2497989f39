#ifndef TAGITEMS_H
#define TAGITEMS_H

#include <QList>
#include <QString>

#include "AccessItem.h"
#include "Command.h"

// The tags of a tag file (--tags FILE) as the items of a read or a watch,
// each checked as the gateway checks the tags of its links.
namespace TagItems {

// Appends the tags of options.tags in file order, each checked by the hosts'
// tag reader; false with every mistake, one line "FILE:LINE: key 'KEY': ..." each.
bool load(const Command::Options &options, QList<AccessItem> *items, QString *error);

} // namespace TagItems

#endif // TAGITEMS_H
