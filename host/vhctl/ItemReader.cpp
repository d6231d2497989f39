/*
 * Sends the requests of a plan in order through the session and spreads each reply over the items
 * that share it, so a failed request gives all its items the same status and cause.
 */
#include "ItemReader.h"

#include "DriverSession.h"
#include "Interrupt.h"

QVector<ItemResult> ItemReader::read(DriverSession &session, const QList<AccessItem> &items, const ReadPlan &plan,
                                     QList<int> *statuses)
{
    // Sized and indexed by item, so the results keep the order of items whatever order the
    // requests have.
    QVector<ItemResult> results(items.size());
    for (const ReadPlan::Request &request : plan.requests()) {
        if (Interrupt::stopping())
            break;
        const DriverSession::Reply reply = session.read(request.range, request.station);
        if (statuses)
            *statuses << reply.status;
        for (const int index : request.items) {
            ItemResult &result = results[index];
            result.done = true;
            result.status = reply.status;
            result.bytes = plan.slice(items.at(index), request, reply.bytes);
            result.cause = reply.cause;
            result.cause_fields = reply.cause_fields;
        }
    }
    return results;
}
