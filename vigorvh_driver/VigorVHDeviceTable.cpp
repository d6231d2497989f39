// Looking a device up by name.
#include "VigorVHDeviceTable.h"

#include <array>

namespace {
// Every name is one or two upper-case letters, so a name maps to one slot of
// 26 x 27: its first letter, and its second letter or none. Each slot holds
// the index of the device of that name in the table, or -1.
constexpr int kLetters = 26;
constexpr int kSlots = kLetters * (kLetters + 1);

constexpr bool isLetter(char16_t ch)
{
    return ch >= u'A' && ch <= u'Z';
}

constexpr int slotOf(char16_t first, char16_t second)
{
    return (first - u'A') * (kLetters + 1) + (second == 0 ? 0 : second - u'A' + 1);
}

constexpr std::array<signed char, kSlots> kIndexOf = [] {
    std::array<signed char, kSlots> index{};
    for (signed char &slot : index)
        slot = -1;
    for (int i = 0; i < VigorVHDeviceTable::kSize; ++i) {
        const char *name = VigorVHDeviceTable::begin()[i].name;
        index[size_t(slotOf(char16_t(name[0]), char16_t(name[1])))] = static_cast<signed char>(i);
    }
    return index;
}();
} // namespace

const VigorVHDevice *VigorVHDeviceTable::find(const QString &name)
{
    const int size = int(name.size());
    if (size < 1 || size > 2)
        return nullptr;
    const char16_t first = name.at(0).unicode();
    const char16_t second = size == 2 ? name.at(1).unicode() : u'\0';
    if (!isLetter(first) || (size == 2 && !isLetter(second)))
        return nullptr;
    const int index = kIndexOf[size_t(slotOf(first, second))];
    return index < 0 ? nullptr : &kDevices[index];
}
