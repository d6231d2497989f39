#ifndef HOSTRECORDS_H
#define HOSTRECORDS_H

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

// Address block of one host request. The host owns the record and always hands
// it over as QSharedPointer<AddrData>, so that it outlives a queued request.
// A driver reads address, device, length, extra and count and changes nothing;
// the other members are the host's own bookkeeping.
struct AddrData
{
    int tag_id = 0;        // host: the tag or variable the request serves
    int address = 0;       // first element number (bit or word number)
    int data_type = 0;     // host: how the host displays the values
    int scan_rate = 0;     // host: poll period of the tag, ms
    int access = 0;        // host: read-only, write-only or both
    QString device;        // device name, such as "D" or "M"
    int length = 0;        // element range as the host counts it (simulation: bits or bytes)
    int extra = 0;         // passed through unchanged
    int count = 0;         // number of elements
};

// Element of a mixed read request: a device name and two numbers whose meaning
// is the host's (here: first element and element count).
struct DataElementGroup
{
    QString device;
    qint32 address = 0;
    qint32 count = 0;
};

Q_DECLARE_METATYPE(QSharedPointer<AddrData>)
Q_DECLARE_METATYPE(DataElementGroup)

#endif // HOSTRECORDS_H
