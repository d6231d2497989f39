// The conversion toolkit with random arguments: sizes, groups, orders, bases
// and widths inside and outside their contracts, on buffers exactly as large
// as the operation is told (so that AddressSanitizer sees any step past
// them). Besides staying inside its buffers, each operation keeps its round
// trips: wire form and back, digits and back, BCD and back.
#include <vector>

#include "DataConvert.h"
#include "DrvStatus.h"
#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "HexDigits.h"

namespace {
// Bytes on the heap with nothing after them.
std::vector<unsigned char> exactBytes(const QByteArray &bytes)
{
    // A QByteArray keeps a terminating zero after its data, which would hide a one-byte overread;
    // the vector's copy leaves it out.
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

int groupOf(FuzzInput &in)
{
    return in.below(7) - 1;   // -1 .. 5: the valid 1, 2 and 4 and their neighbours
}

// Composes the wire form from native bytes, then converts it back. The pointer type picks the
// composeDataArray() overload: const char * composes, const unsigned char * decodes.
void values(FuzzInput &in)
{
    const int group = groupOf(in);
    const int order = in.below(3);
    const bool hex = in.flag();
    const QByteArray given = in.chunk();
    const int size = in.flag() ? int(given.size()) : in.below(int(given.size()) + 1);
    const std::vector<unsigned char> native = exactBytes(given);
    // The marker shows that a refused call leaves its output untouched.
    QByteArray wire("kept");
    const bool ok = composeDataArray(wire, reinterpret_cast<const char *>(native.data()), size,
                                     group, order, hex);
    if (!ok) {
        FUZZ_CHECK(wire == "kept");
        return;
    }
    // Four bytes precede the data: 6 data bytes give 10 in binary and 4 + 12 = 16 in hex.
    FUZZ_CHECK(wire.size() == 4 + (size > 0 ? size : 0) * (hex ? 2 : 1));
    if (size <= 0)
        return;
    const std::vector<unsigned char> sent = exactBytes(wire.mid(4));
    // Old contents must be replaced, not appended to.
    QByteArray back("dirty");
    FUZZ_CHECK(composeDataArray(back, sent.data(), int(sent.size()), group, order, hex));
    FUZZ_CHECK(back == given.left(size));
}

// Decodes bytes that no composer produced. Unlike composing, a refused decode must leave the
// output empty.
void wire(FuzzInput &in)
{
    const int group = groupOf(in);
    const int order = in.below(3);
    const bool hex = in.flag();
    const QByteArray given = in.chunk();
    // The remainder keeps the sign, so a negative number gives a negative size: with 5 bytes, -8 %
    // 6 is -2. The magnitude never exceeds the buffer.
    const int size = in.flag() ? int(given.size()) : in.number() % (int(given.size()) + 1);
    const std::vector<unsigned char> bytes = exactBytes(given);
    QByteArray out("dirty");
    if (!composeDataArray(out, bytes.data(), size, group, order, hex))
        FUZZ_CHECK(out.isEmpty());
    else
        FUZZ_CHECK(out.size() == (hex ? size / 2 : size));
}

// Start and size are unbounded here, so groupBytes() itself has to keep within both buffers; only
// its status is checked.
void groups(FuzzInput &in)
{
    const int group = groupOf(in);
    const int order = in.below(3);
    const bool hex = in.flag();
    const int start = in.number();
    const int size = in.number();
    const int dest_size = in.below(64);
    const QByteArray given = in.chunk();
    std::vector<unsigned char> dest(static_cast<size_t>(dest_size));
    const int status = groupBytes(dest.empty() ? nullptr : dest.data(), dest_size, given, start,
                                  size, group, order, hex);
    FUZZ_CHECK(status == Status_Ok || status == Link_Unavailable);
}

void numbers(FuzzInput &in)
{
    const unsigned value = in.take<uint32_t>();
    const bool little = in.flag();
    const bool hex = in.flag();
    QByteArray out;
    appendDword(out, value, little, hex);
    FUZZ_CHECK(bytes2Number(out, little, hex) == value);
    out.clear();
    // The cast keeps the low 16 bits, so 0x12345678 must come back as 0x5678.
    appendWord(out, static_cast<unsigned short>(value), little, hex);
    FUZZ_CHECK(bytes2Number(out, little, hex) == (value & 0xFFFF));
    // Applying the same byte order twice must restore the value.
    FUZZ_CHECK(byteOrder32(byteOrder32(value, 0), 0) == value);
    FUZZ_CHECK(byteOrder16(byteOrder16(static_cast<unsigned short>(value), 2), 2) == (value & 0xFFFF));
    bytes2Number(in.chunk(), in.flag(), in.flag());   // any text, odd lengths and long ones

    const int width = in.below(8);
    const int count = in.number();
    const QByteArray raw = in.chunk();
    const std::vector<unsigned char> buffer = exactBytes(raw);
    // Within the contract the buffer holds count values; beyond it the call is refused.
    const int held = width > 0 ? int(raw.size()) / width : 0;
    // A count outside 0 to held becomes held: 10 bytes at width 4 hold 2 values, so a count of 5
    // is cut to 2.
    const int n = count >= 0 && count <= held ? count : held;
    out.clear();
    appendValues(out, buffer.empty() ? nullptr : buffer.data(), width, n, in.below(3), hex);
    const bool supported = width == 1 || width == 2 || width == 4;
    // Those 2 values of width 4 make 8 bytes, or 16 hex digits. An unsupported width or a null
    // buffer must append nothing.
    FUZZ_CHECK(out.size() == (supported && !buffer.empty() ? n * width * (hex ? 2 : 1) : 0));
}

void text(FuzzInput &in)
{
    const unsigned base = in.take<uint8_t>() % 40;
    // Widths run from -2 to 37 and bases from 0 to 39, straddling the limits tested below.
    const int width = in.below(40) - 2;
    const unsigned value = in.take<uint32_t>();
    const QByteArray digits = number2Str(value, width, base);
    const bool valid = base >= 2 && base <= 36 && width <= 32;
    // Digits come out exactly when base and width are valid, except that zero without a positive
    // width may also give none.
    FUZZ_CHECK(valid != digits.isEmpty() || (valid && value == 0 && width <= 0));
    if (valid && base <= 16)
        FUZZ_CHECK(unsigned(str2Number(digits, base)) == value);
    const QByteArray signed_digits = number2Str(int(value), width, base);
    if (valid && int(value) < 0 && base == 10)
        FUZZ_CHECK(signed_digits.startsWith('-') && str2Number(signed_digits, 10) == int(value));
    str2Number(in.chunk(), base);

    // Eight decimal digits whose BCD form is still a positive int.
    const int decimal = int(value % 80000000u);
    // The largest case, 79999999, becomes 0x79999999, which fits in an int; 80000000 would become
    // 0x80000000, which does not.
    FUZZ_CHECK(rebaseNumber(rebaseNumber(decimal, 16, 10), 10, 16) == decimal);
    rebaseNumber(in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>());
}

// Both conversions work in place on one buffer, so their order matters: the first leaves values of
// 0 to 15, which the second turns into digits.
void digits(FuzzInput &in)
{
    QByteArray given = in.chunk();
    std::vector<unsigned char> buffer = exactBytes(given);
    // May be negative, in which case both calls must return false and the loop is skipped.
    const int len = in.number() % (int(buffer.size()) + 1);
    unsigned char *at = buffer.empty() ? nullptr : buffer.data();
    FUZZ_CHECK(hexArray2Values(at, len) == (at && len > 0));
    for (int i = 0; at && i < len; ++i)
        FUZZ_CHECK(buffer[size_t(i)] <= 15);
    FUZZ_CHECK(valueArray2Hex(reinterpret_cast<char *>(at), len) == (at && len > 0));
}
} // namespace

// One input drives a series of operations, each taking its choice and arguments from the same
// stream until it is used up.
int fuzzDataConvert(const uint8_t *bytes, size_t size)
{
    FuzzInput in(bytes, size);
    while (!in.atEnd()) {
        switch (in.below(6)) {
        case 0: values(in); break;
        case 1: wire(in); break;
        case 2: groups(in); break;
        case 3: numbers(in); break;
        case 4: text(in); break;
        default: digits(in); break;
        }
    }
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzDataConvert)
