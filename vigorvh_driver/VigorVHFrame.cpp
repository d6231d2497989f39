// The frame around a reply: its checksum, its error field, and whether it
// answers its request.
#include "VigorVHCodec.h"

#include "HexDigits.h"

namespace {
constexpr int kStationOffset = 1;
constexpr int kCommandOffset = 3;
constexpr int kErrorOffset = 5;

// A decimal digit of the error field; anything else counts as 0.
int decimalDigit(char ch)
{
    return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}

char upperHexLetter(char ch)
{
    return ch >= 'a' && ch <= 'f' ? char(ch - 'a' + 'A') : ch;
}
} // namespace

unsigned char VigorVHCodec::checksum(const char *buffer, int start, int size)
{
    if (!buffer || start < 0)
        return 0;
    unsigned char sum = 0;
    for (int i = 0; i < size - 1; ++i)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(buffer[start + i]));
    return sum;
}

int VigorVHCodec::verifyChecksum(const char *buffer, int start, int size)
{
    if (!buffer || size < 0)
        return Protocol_Invalid_Checksum;
    const unsigned char sum = checksum(buffer, start, size);
    // Exact comparison: lower-case letters in the checksum do not match.
    const bool match = buffer[size] == value2Hex(char(sum >> 4))
                       && buffer[size + 1] == value2Hex(char(sum & 0x0F));
    return match ? Status_Ok : Protocol_Invalid_Checksum;
}

int VigorVHCodec::checkSeal(const QByteArray &reply)
{
    // Shorter than an empty reply: there is no checksum or error field to look at.
    const int size = int(reply.size());
    if (size < kReplyFrameBytes)
        return Protocol_Invalid_Length;
    // Bytes that are no frame at all are not taken for one, whatever their sum.
    const char *bytes = reply.constData();
    if (bytes[0] != kStx || bytes[size - 3] != kEtx)
        return Protocol_Invalid_Checksum;
    return verifyChecksum(bytes, 1, size - 2);
}

int VigorVHCodec::errorStatus(const QByteArray &reply)
{
    if (reply.size() < kErrorOffset + 2)
        return Protocol_Invalid_Length;
    // Characters other than decimal digits count as 0, so "1A" reads as 10.
    switch (10 * decimalDigit(reply.at(kErrorOffset)) + decimalDigit(reply.at(kErrorOffset + 1))) {
    case 10: return Protocol_Invalid_Device;
    case 11: return Protocol_Invalid_Checksum;
    case 12: return Protocol_Invalid_Device;
    case 14: return Protocol_Invalid_Device;
    case 28: return Protocol_Invalid_Length;
    case 30: return Protocol_Reply_Error;
    default: return Status_Ok;
    }
}

bool VigorVHCodec::echoes(const QByteArray &request_frame, const QByteArray &reply)
{
    // Length alone does not tell whose answer a frame is: a late reply, or one
    // of another station on a shared line, can have the same length.
    if (request_frame.size() < kCommandOffset + 2 || reply.size() < kCommandOffset + 2)
        return false;
    const char *asked = request_frame.constData();
    const char *answered = reply.constData();
    for (int i = kStationOffset; i < kCommandOffset; ++i) {
        if (upperHexLetter(answered[i]) != upperHexLetter(asked[i]))
            return false;
    }
    return answered[kCommandOffset] == asked[kCommandOffset]
           && answered[kCommandOffset + 1] == asked[kCommandOffset + 1];
}
