#ifndef VIGORVHDEVICETABLE_H
#define VIGORVHDEVICETABLE_H

#include <QString>
#include <QtGlobal>

// What one element of a device is.
enum class VigorVHDeviceKind { None = 0, Bit = 1, Word = 2, DoubleWord = 3 };

// One device area of a VigorVH PLC.
struct VigorVHDevice
{
    const char *name;
    VigorVHDeviceKind kind;
    int base;            // byte address of element 0 on the wire
    int wire_origin;     // device number of wire element 0 (SM and SD count from 9000)
    int memory_origin;   // device number of simulated element 0 (also CL from 200)
    int memory_bytes;    // size of the device's area in the simulated memory

    // Element index of a device number, 64-bit so that no number overflows
    // the address arithmetic.
    constexpr qint64 wireIndex(int number) const { return qint64(number) - wire_origin; }
    constexpr qint64 memoryIndex(int number) const { return qint64(number) - memory_origin; }
};

// The fourteen devices, the one table that composition, parsing, the
// simulated memory and the host tools read. Names are exact and
// case-sensitive.
class VigorVHDeviceTable
{
public:
    static constexpr int kSize = 14;

    // The device of that name, or nullptr. Every request asks, so the lookup
    // compares the (at most two) characters of a name as one number.
    static const VigorVHDevice *find(const QString &name);

    static constexpr const VigorVHDevice *begin() { return kDevices; }
    static constexpr const VigorVHDevice *end() { return kDevices + kSize; }

private:
    using Kind = VigorVHDeviceKind;
    // In ascending base address.
    static constexpr VigorVHDevice kDevices[kSize] = {
        // name  kind            base    wire  memory  memory
        //                               origin origin bytes
        {"X",  Kind::Bit,        0x0000, 0,    0,      64},
        {"Y",  Kind::Bit,        0x0040, 0,    0,      64},
        {"M",  Kind::Bit,        0x0080, 0,    0,      1000},
        {"S",  Kind::Bit,        0x0300, 0,    0,      125},
        {"TS", Kind::Bit,        0x0380, 0,    0,      32},
        {"CS", Kind::Bit,        0x03A0, 0,    0,      32},
        {"SM", Kind::Bit,        0x03E0, 9000, 9000,   32},
        {"TC", Kind::Bit,        0x0780, 0,    0,      32},
        {"CC", Kind::Bit,        0x07A0, 0,    0,      32},
        {"T",  Kind::Word,       0x1400, 0,    0,      32},
        {"SD", Kind::Word,       0x1600, 9000, 9000,   32},
        {"C",  Kind::Word,       0x1800, 0,    0,      25},
        {"CL", Kind::DoubleWord, 0x1A00, 0,    200,    7},
        {"D",  Kind::Word,       0x1C00, 0,    0,      1125},
    };
};

#endif // VIGORVHDEVICETABLE_H
