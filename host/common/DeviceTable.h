#ifndef DEVICETABLE_H
#define DEVICETABLE_H

#include <QString>

// What the host knows about one VigorVH device area: enough to check a
// request against the protocol's fields before anything is sent.
struct DeviceInfo
{
    enum Kind { Bit = 1, Word = 2, DoubleWord = 3 };

    const char *name;
    Kind kind;
    int base;       // byte address of element 0
    int origin;     // first device number (SM and SD count from 9000)

    QString nameString() const { return QLatin1String(name); }
    // Bytes of one element: 2 for words, 4 for double words, 0 for bits.
    int elementBytes() const { return kind == Word ? 2 : kind == DoubleWord ? 4 : 0; }
    const char *kindName() const;
    const char *elementNoun(qint64 count) const;
};

namespace DeviceTable {

// The device of that name, upper or lower case; nullptr when there is none.
const DeviceInfo *find(const QString &name);
// The fourteen devices in ascending base address.
const DeviceInfo *begin();
const DeviceInfo *end();
// "X, Y, M, ..." for messages.
QString names();

} // namespace DeviceTable

#endif // DEVICETABLE_H
