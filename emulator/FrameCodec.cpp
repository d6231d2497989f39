/*
 * Finds request frames in a byte stream, decodes them and builds reply frames, with no state kept
 * between calls. scan() looks at the front of a buffer and tells how many bytes to drop or to take
 * as a frame; removing them is left to the caller. parseRequest() checks such a frame and hands
 * its fields to parseFields(), which stops at the first error. encodeReply() builds the answer
 * from the station and command characters, an error field and data.
 */
#include "FrameCodec.h"

#include "PlcErrors.h"

namespace {
// Offsets count from the station, without the STX, so the same character lies one further on in
// the frame.
constexpr int kAddressAt = 4;    // body offsets: station 0, command 2, address 4, count 8, data 10
constexpr int kCountAt = 8;
constexpr int kDataAt = 10;
constexpr int kBitBody = 8;      // station, command, bit address
constexpr qint64 kMemorySize = 0x10000;

bool printable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Lower-case letters give -1 on purpose: the protocol's numbers are upper-case hex.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

FrameCodec::Scan FrameCodec::scan(const QByteArray &input)
{
    Scan result;
    const int stx = input.indexOf(kStx);
    // Without any STX the whole input is junk. Empty input gives a skip of 0, the same result as a
    // frame still under way.
    if (stx != 0) {
        result.skip = stx < 0 ? input.size() : stx;
        return result;
    }
    for (int i = 1; i < input.size(); ++i) {
        if (input[i] == kStx) {            // a new frame starts inside this one
            result.skip = i;
            return result;
        }
        if (input[i] == kEtx) {
            // An STX in place of a checksum character starts a new frame. This is tested before
            // both characters are in, so the broken frame is dropped without waiting for more.
            for (int k = i + 1; k <= i + 2 && k < input.size(); ++k) {
                if (input[k] == kStx) {
                    result.skip = k;
                    return result;
                }
            }
            // A read request has its ETX at index 11, so the frame is complete at 14 bytes; with
            // fewer, both results stay 0 and the caller needs more input.
            if (input.size() >= i + 3)
                result.frame = i + 3;
            return result;
        }
        // Bounds the wait after a stray STX: once 524 bytes hold no ETX, they are dropped.
        if (i >= kMaxFrame) {              // no ETX where one must be
            result.skip = i;
            return result;
        }
    }
    return result;
}

bool FrameCodec::parseRequest(const QByteArray &frame, PlcRequest *request)
{
    *request = PlcRequest();
    if (frame.size() < 3 || frame[0] != kStx || frame[frame.size() - 3] != kEtx)
        return false;
    // Leaves out the STX, the ETX and the two checksum characters.
    const QByteArray body = frame.mid(1, frame.size() - 4);
    if (body.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!printable(body[i]))
            return false;
    // Stored before the checksum is checked, so that an error reply can repeat them.
    request->station_text = body.left(2);
    request->command_text = body.mid(2, 2);

    const quint8 sum = checksum(frame.constData() + 1, frame.size() - 3);
    // Compared as text, so a lower-case "5a" fails where "5A" is right.
    if (frame.right(2) != hexByte(sum)) {
        request->error = PlcErrors::Checksum;
        return true;
    }
    parseFields(body, request);
    return true;
}

void FrameCodec::parseFields(const QByteArray &body, PlcRequest *request)
{
    const QByteArray &command = request->command_text;
    if (command == "51")
        request->command = PlcRequest::ReadBytes;
    else if (command == "61")
        request->command = PlcRequest::WriteBytes;
    else if (command == "70")
        request->command = PlcRequest::SetBit;
    else if (command == "71")
        request->command = PlcRequest::ResetBit;
    else {
        request->error = PlcErrors::Command;
        return;
    }

    const bool bit = request->command == PlcRequest::SetBit || request->command == PlcRequest::ResetBit;
    const int fixed = bit ? kBitBody : kDataAt;
    // Makes sure the fixed fields are there before they are read: 8 characters for a bit command,
    // 10 for a read or write.
    if (body.size() < fixed) {
        request->error = PlcErrors::Length;
        return;
    }
    if (!readHex(body, 0, 2, &request->station) || !readHex(body, kAddressAt, 4, &request->address)
        || (!bit && !readHex(body, kCountAt, 2, &request->count))) {
        request->error = PlcErrors::Hex;
        return;
    }
    // Only a write carries data. For 3 bytes the body must have 10 + 6 = 16 characters; a read has
    // exactly 10, whatever its count.
    const int data_chars = request->command == PlcRequest::WriteBytes ? 2 * request->count : 0;
    if (body.size() != fixed + data_chars) {
        request->error = PlcErrors::Length;
        return;
    }
    for (int i = 0; i < request->count && data_chars > 0; ++i) {
        int value = 0;
        if (!readHex(body, kDataAt + 2 * i, 2, &value)) {
            request->error = PlcErrors::Hex;
            return;
        }
        request->data.append(char(value));
    }
    // Bit commands carry no count, so the checks on it below do not apply.
    if (bit)
        return;
    // Address 0xFFFF with count 1 ends exactly at 0x10000 and passes; count 2 is out of range.
    if (request->count == 0)
        request->error = PlcErrors::Length;
    else if (qint64(request->address) + request->count > kMemorySize)
        request->error = PlcErrors::Range;
}

bool FrameCodec::readHex(const QByteArray &text, int offset, int width, int *value)
{
    if (offset < 0 || offset + width > text.size())
        return false;
    int result = 0;
    for (int i = 0; i < width; ++i) {
        const int digit = hexDigit(text[offset + i]);
        if (digit < 0)
            return false;
        result = result * 16 + digit;
    }
    *value = result;
    return true;
}

// Puts the three fields in unchecked, which lets the fault injector pass altered ones. The frame
// has 10 + 2n bytes for n data bytes.
QByteArray FrameCodec::encodeReply(const QByteArray &station_text, const QByteArray &command_text,
                                   const QByteArray &error_field, const QByteArray &data)
{
    QByteArray reply;
    reply.reserve(10 + 2 * data.size());
    reply.append(kStx);
    reply.append(station_text);
    reply.append(command_text);
    reply.append(error_field);
    reply.append(toHex(data));
    reply.append(kEtx);
    // Summed once the ETX is in, since the checksum covers it but not the STX.
    reply.append(hexByte(checksum(reply.constData() + 1, reply.size() - 1)));
    return reply;
}

// Clamps to two decimal digits: 7 gives "07" and 120 gives "99".
QByteArray FrameCodec::errorField(int error)
{
    const int value = qBound(0, error, 99);
    QByteArray field;
    field.append(char('0' + value / 10));
    field.append(char('0' + value % 10));
    return field;
}

quint8 FrameCodec::checksum(const char *bytes, int size)
{
    quint8 sum = 0;
    for (int i = 0; i < size; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    return sum;
}

QByteArray FrameCodec::hexByte(quint8 value)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text;
    text.append(digits[value >> 4]);
    text.append(digits[value & 0x0F]);
    return text;
}

QByteArray FrameCodec::toHex(const QByteArray &bytes)
{
    QByteArray text;
    text.reserve(2 * bytes.size());
    for (char c : bytes)
        text.append(hexByte(quint8(c)));
    return text;
}
