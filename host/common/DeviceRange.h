#ifndef DEVICERANGE_H
#define DEVICERANGE_H

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "DeviceTable.h"

struct AddrData;

// A run of consecutive elements of one device, as one request asks for it.
struct DeviceRange
{
    const DeviceInfo *device = nullptr;
    int number = 0;     // first element, in the device's own numbering
    int count = 1;      // elements

    // AddrData::length: bits for a bit device, bytes for a word device.
    int length() const;
    // "D100", or the element offset elements further on.
    QString label(qint64 offset = 0) const;
    // "D100 (4 words)"
    QString describe() const;
    // The address record a request of the driver takes for this range.
    QSharedPointer<AddrData> record() const;
};

namespace DeviceAddress {

// Reads "D100" or "D 100" from words at pos and advances pos past it. A
// station may stand before the device, "2:D100"; station is -1 without one.
bool parse(const QStringList &words, int &pos, DeviceRange *range, int *station, QString *error);
// Whether word starts a device range ("D100", "d", "2:M8"), not a count.
bool looksLikeDevice(const QString &word);
// A station number 0 to 255.
bool parseStation(const QString &text, int *station, QString *error);
// A COUNT argument: a decimal number of at least 1.
bool parseCount(const QString &text, qint64 *count, QString *error);
// Refuses a range that the protocol's fields cannot carry: more than 255
// bytes in one request, or an element beyond the 16-bit address field.
bool check(const DeviceRange &range, QString *error);

} // namespace DeviceAddress

#endif // DEVICERANGE_H
