#ifndef READPLAN_H
#define READPLAN_H

#include <QByteArray>
#include <QList>

#include "AccessItem.h"

// The requests that read a set of items. Ranges of one device on one station
// that touch or overlap share one request while it stays within the limits
// of one frame (255 data bytes); each item then takes its slice of the
// request's data back.
class ReadPlan
{
public:
    struct Request
    {
        int station = 1;
        DeviceRange range;
        QList<int> items;       // indexes into the items given
    };

    ReadPlan() = default;
    // Plans the items of the given indexes.
    ReadPlan(const QList<AccessItem> &items, const QList<int> &indexes);

    const QList<Request> &requests() const { return requests_; }
    // The item's part of the data array that answered its request.
    QByteArray slice(const AccessItem &item, const Request &request, const QByteArray &data) const;

private:
    QList<Request> requests_;
};

#endif // READPLAN_H
