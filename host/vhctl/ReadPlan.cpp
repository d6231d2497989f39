/*
 * Joins the ranges of items into shared requests and cuts each item's bytes back out of the data.
 * The constructor sorts the indexes so that ranges that can be joined become neighbours, and then
 * needs to compare each item with the last request alone.
 */
#include "ReadPlan.h"

#include <algorithm>

namespace {
// Bytes of the data array per device element: one a bit, the element's bytes for words.
int bytesPerElement(const DeviceInfo &device)
{
    return device.kind == DeviceInfo::Bit ? 1 : device.elementBytes();
}

bool sameArea(const AccessItem &a, const AccessItem &b)
{
    return a.station == b.station && a.range.device == b.range.device;
}
} // namespace

ReadPlan::ReadPlan(const QList<AccessItem> &items, const QList<int> &indexes)
{
    QList<int> order = indexes;
    std::stable_sort(order.begin(), order.end(), [&items](int a, int b) {
        const AccessItem &x = items.at(a);
        const AccessItem &y = items.at(b);
        if (x.station != y.station)
            return x.station < y.station;
        if (x.range.device != y.range.device)
            return x.range.device->base < y.range.device->base;
        return x.range.number < y.range.number;
    });
    for (const int index : order) {
        const AccessItem &item = items.at(index);
        if (!requests_.isEmpty()) {
            Request &last = requests_.last();
            const AccessItem &first = items.at(last.items.first());
            // Ends are exclusive: a range of 4 from 100 ends at 104, so an item at 104 just
            // touches it and may join. They are 64 bits wide so that the sum cannot overflow.
            const qint64 last_end = qint64(last.range.number) + last.range.count;
            const qint64 item_end = qint64(item.range.number) + item.range.count;
            if (sameArea(first, item) && item.range.number <= last_end) {
                DeviceRange merged = last.range;
                // The larger end counts, since an item may lie wholly inside the request: 100 to
                // 104 joined with 102 to 108 gives a count of 8.
                merged.count = int(qMax(last_end, item_end) - merged.number);
                QString ignored;
                // The check is made on a copy; if it refuses, the last request stays as it was and
                // the item opens a new one.
                if (DeviceAddress::check(merged, &ignored)) {
                    last.range = merged;
                    last.items << index;
                    continue;
                }
            }
        }
        requests_.append(Request{item.station, item.range, {index}});
    }
}

QByteArray ReadPlan::slice(const AccessItem &item, const Request &request, const QByteArray &data) const
{
    const int per_element = bytesPerElement(*item.range.device);
    // With 2 bytes an element, item 102 of a request from 100 starts at byte 4. If the data is too
    // short, mid() returns what there is, or nothing.
    return data.mid((item.range.number - request.range.number) * per_element, item.range.length());
}
