#ifndef POLLPLAN_H
#define POLLPLAN_H

#include <QList>

#include "DeviceRange.h"
#include "GatewayConfig.h"

// One read request that serves several tags: tags of one station and device
// with the same period whose elements touch or overlap, merged as far as one
// request may carry (at most 255 data bytes; bits within one read).
struct PollGroup
{
    int station = 0;
    DeviceRange range;        // the elements read
    int period_ms = 0;
    QList<int> tags;          // indexes into the link's tags, by number

    // Where the tag's value starts in the data array of the read.
    int offsetOf(const TagConfig &tag) const;
};

namespace PollPlan {

// The requests that read every tag: tags merged where they may be.
QList<PollGroup> build(const QList<TagConfig> &tags);

} // namespace PollPlan

#endif // POLLPLAN_H
