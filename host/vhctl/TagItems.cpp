/*
 * Reads the tag file with the command's station and word order as defaults, then turns each tag
 * into an item in file order. When the file fails to load, nothing is appended.
 */
#include "TagItems.h"

#include "TagFile.h"

bool TagItems::load(const Command::Options &options, QList<AccessItem> *items, QString *error)
{
    TagModel defaults;
    defaults.station = options.station;
    defaults.word_order = options.word_order;
    defaults.poll_ms = 0;   // none: the watch's interval
    TagFile file;
    if (!file.load(options.tags, options.tags_link, defaults, error))
        return false;
    for (const TagModel &tag : file.tags()) {
        AccessItem item;
        item.name = tag.name;
        item.station = tag.station;
        item.range.device = tag.device;
        item.range.number = tag.number;
        item.codec = tag.codec();
        item.value_count = tag.count;
        // Counts device elements, while value_count above counts decoded values.
        item.range.count = tag.elements();
        item.period_ms = tag.poll_ms;
        *items << item;
    }
    return true;
}
