#ifndef TAGITEMS_H
#define TAGITEMS_H

#include <QList>
#include <QString>

#include "AccessItem.h"
#include "Command.h"

// The tags of a tag file (--tags FILE) as the items of a read or a watch,
// each checked as a range on the command line is.
namespace TagItems {

// Appends the tags of options.tags in file order; false with one line
// "FILE:LINE: key 'KEY': ..." naming the first mistake.
bool load(const Command::Options &options, QList<AccessItem> *items, QString *error);

} // namespace TagItems

#endif // TAGITEMS_H
