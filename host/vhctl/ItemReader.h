#ifndef ITEMREADER_H
#define ITEMREADER_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>

#include "AccessItem.h"
#include "ReadPlan.h"

class DriverSession;

// How the read of one item ended.
struct ItemResult
{
    bool done = false;          // its request ran (a stop request may come first)
    int status = 0;
    QByteArray bytes;           // the item's slice of its request's data
    QString cause;
    QJsonObject cause_fields;
};

// Reads the items of a plan, one request after another; every item gets the
// outcome of its request. A stop request (Ctrl-C, closed output) ends it
// early: the items of requests not sent stay not done.
namespace ItemReader {

// requests gets one status per request sent.
QVector<ItemResult> read(DriverSession &session, const QList<AccessItem> &items, const ReadPlan &plan,
                         QList<int> *statuses = nullptr);

} // namespace ItemReader

#endif // ITEMREADER_H
