#ifndef ACCESSITEM_H
#define ACCESSITEM_H

#include <QString>

#include "DeviceRange.h"
#include "ValueCodec.h"

// One run of values that a command reads, watches or writes: a range of one
// device on one station, the format of its values and, for a tag, its name.
struct AccessItem
{
    QString name;               // a tag's name; empty for a range from the command line
    int station = 1;
    DeviceRange range;
    ValueCodec codec;
    int value_count = 0;        // values as the format counts them
    int period_ms = 0;          // a tag's own poll period; 0: the command's --interval
    bool show_station = false;  // the command spans several stations: labels name them

    // The label of value index: "D100", "D102" (a u32 further on), "2:M8",
    // "speed", "speed[1]".
    QString label(int value) const;
    // "D100 (4 words)", "2:D100 (4 words)", "speed (D100, 2 words)".
    QString describe() const;
    // Device elements that one value takes (bits: one).
    int elementsPerValue() const;
};

#endif // ACCESSITEM_H
