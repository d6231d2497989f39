/*
 * Sorts tag indexes by station, device, period and number, then walks them once, adding each tag
 * to the newest group or opening another. Earlier groups are not tried again, so the result
 * depends on that sort. Groups hold indexes into the list given to build, which must keep its
 * order while they are in use.
 */
#include "PollPlan.h"

#include <algorithm>

namespace {
// Tags that may share a request: same station, device and period.
bool sameKind(const TagConfig &a, const TagConfig &b)
{
    return a.station == b.station && a.device == b.device && a.poll_ms == b.poll_ms;
}

bool before(const TagConfig &a, const TagConfig &b)
{
    if (a.station != b.station)
        return a.station < b.station;
    if (a.device != b.device)
        return a.device->base < b.device->base;
    if (a.poll_ms != b.poll_ms)
        return a.poll_ms < b.poll_ms;
    return a.number < b.number;
}

PollGroup startGroup(const QList<TagConfig> &tags, int index)
{
    const TagConfig &tag = tags.at(index);
    PollGroup group;
    group.station = tag.station;
    group.range.device = tag.device;
    group.range.number = tag.number;
    group.range.count = tag.elements();
    group.period_ms = tag.poll_ms;
    group.tags << index;
    return group;
}

// Takes the tag into the group when its elements touch or overlap the
// group's and the widened request still fits the protocol's fields.
bool extend(PollGroup *group, const TagConfig &tag, int index)
{
    // One past the last element: a group of 2 elements at 100 ends at 102, so a tag at 102 touches
    // it and one at 103 would leave a gap.
    const qint64 end = qint64(group->range.number) + group->range.count;
    if (tag.number > end)
        return false;
    DeviceRange widened = group->range;
    // The larger end wins, as a tag may lie inside the group. Two elements at 102 make max(102,
    // 104) - 100 = 4.
    widened.count = int(qMax<qint64>(end, qint64(tag.number) + tag.elements()) - group->range.number);
    QString unused;
    if (!DeviceAddress::check(widened, &unused))
        return false;
    // Changed only after the check, so a refused tag leaves the group as it was.
    group->range = widened;
    group->tags << index;
    return true;
}
} // namespace

int PollGroup::offsetOf(const TagConfig &tag) const
{
    const int elements = tag.number - range.number;
    return range.device->kind == DeviceInfo::Bit ? elements : elements * range.device->elementBytes();
}

QList<PollGroup> PollPlan::build(const QList<TagConfig> &tags)
{
    QList<int> order;
    for (int i = 0; i < tags.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&tags](int a, int b) { return before(tags.at(a), tags.at(b)); });

    QList<PollGroup> groups;
    for (int index : order) {
        const bool joined = !groups.isEmpty() && sameKind(tags.at(groups.last().tags.first()), tags.at(index))
                            && extend(&groups.last(), tags.at(index), index);
        if (!joined)
            groups << startGroup(tags, index);
    }
    return groups;
}
