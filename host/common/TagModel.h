#ifndef TAGMODEL_H
#define TAGMODEL_H

#include <QString>

#include "ValueCodec.h"

struct DeviceInfo;

// One named value of a PLC as the hosts poll it: the tag of a vhctl tag file
// and of a gateway link, with the keys both read alike (TagReader).
struct TagModel
{
    QString name;
    int station = 1;
    const DeviceInfo *device = nullptr;
    int number = 0;
    int count = 1;              // values of the format from number on; more than 1: an array
    ValueCodec::Format format = ValueCodec::Default;
    ValueCodec::WordOrder word_order = ValueCodec::LowWordFirst;
    int poll_ms = 1000;         // vhctl: 0 for none given (the watch's interval)
    int line = 0;               // where the tag stands in the file

    ValueCodec codec() const { return ValueCodec(device, format, word_order); }
    // Device elements the tag's values take (2 words each for a 32-bit format).
    int elements() const { return int(codec().elementsFor(count)); }
};

#endif // TAGMODEL_H
