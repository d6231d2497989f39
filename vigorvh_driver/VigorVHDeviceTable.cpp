// Looking a device up by name.
#include "VigorVHDeviceTable.h"

#include <array>

namespace {
// The characters of a name of one or two Latin-1 letters as one number.
constexpr quint32 keyOf(char16_t first, char16_t second)
{
    return quint32(first) | quint32(second) << 16;
}

constexpr std::array<quint32, VigorVHDeviceTable::kSize> kKeys = [] {
    std::array<quint32, VigorVHDeviceTable::kSize> keys{};
    for (int i = 0; i < VigorVHDeviceTable::kSize; ++i) {
        const char *name = VigorVHDeviceTable::begin()[i].name;
        keys[size_t(i)] = keyOf(char16_t(name[0]), name[0] ? char16_t(name[1]) : u'\0');
    }
    return keys;
}();
} // namespace

const VigorVHDevice *VigorVHDeviceTable::find(const QString &name)
{
    const int size = int(name.size());
    if (size < 1 || size > 2)
        return nullptr;
    const char16_t first = name.at(0).unicode();
    const char16_t second = size == 2 ? name.at(1).unicode() : u'\0';
    // A second character of 0 is no name of one letter.
    if (first == 0 || (size == 2 && second == 0))
        return nullptr;
    const quint32 key = keyOf(first, second);
    for (int i = 0; i < kSize; ++i) {
        if (kKeys[size_t(i)] == key)
            return &kDevices[i];
    }
    return nullptr;
}
