// The frame checksum and the error field of a reply.
#include "VigorVH.h"

#include "DrvStatus.h"
#include "HexDigits.h"

namespace {
constexpr int kErrorOffset = 5;
constexpr int kErrorSlots = 33;

// Status for each value (16 x d1 + d2) - 16 of the error digits d1 d2.
// Slots 10-15 and 26-31 cannot be reached by two decimal digits.
const int kErrorStatus[kErrorSlots] = {
    Protocol_Invalid_Device,   // 10
    Protocol_Invalid_Checksum, // 11
    Protocol_Invalid_Device,   // 12
    Status_Ok,                 // 13
    Protocol_Invalid_Device,   // 14
    Status_Ok, Status_Ok, Status_Ok, Status_Ok, Status_Ok,            // 15-19
    Status_Ok, Status_Ok, Status_Ok, Status_Ok, Status_Ok, Status_Ok, // unused
    Status_Ok, Status_Ok, Status_Ok, Status_Ok,                       // 20-23
    Status_Ok, Status_Ok, Status_Ok, Status_Ok,                       // 24-27
    Protocol_Invalid_Length,   // 28
    Status_Ok,                 // 29
    Status_Ok, Status_Ok, Status_Ok, Status_Ok, Status_Ok, Status_Ok, // unused
    Protocol_Reply_Error,      // 30
};

// A decimal digit of the error field; anything else counts as 0.
int decimalDigit(char ch)
{
    return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}
} // namespace

unsigned char VigorVH::CalcChecksum(const char *buffer, int start, int size)
{
    if (!buffer || start < 0)
        return 0;
    unsigned char sum = 0;
    for (int i = 0; i < size - 1; ++i)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(buffer[start + i]));
    return sum;
}

int VigorVH::VerifyChecksum(const char *buffer, int start, int size)
{
    if (!buffer || size < 0)
        return Protocol_Invalid_Checksum;
    const unsigned char sum = CalcChecksum(buffer, start, size);
    // Exact comparison: lower-case letters in the checksum do not match.
    const bool match = buffer[size] == value2Hex(char(sum >> 4))
                       && buffer[size + 1] == value2Hex(char(sum & 0x0F));
    return match ? Status_Ok : Protocol_Invalid_Checksum;
}

int VigorVH::CheckReplyError(const QByteArray &reply)
{
    if (reply.size() < kErrorOffset + 2)
        return Protocol_Invalid_Length;
    const int d1 = decimalDigit(reply.at(kErrorOffset));
    const int d2 = decimalDigit(reply.at(kErrorOffset + 1));
    // 8-bit arithmetic: the fields 00 to 09 wrap past the table.
    const unsigned char slot = static_cast<unsigned char>(d1 * 16 + d2 - 16);
    return slot < kErrorSlots ? kErrorStatus[slot] : Status_Ok;
}
