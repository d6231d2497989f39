#ifndef VIGORVHCODEC_H
#define VIGORVHCODEC_H

#include <QByteArray>
#include <QtGlobal>

#include "DrvStatus.h"
#include "VigorVHDeviceTable.h"
#include "VigorVHRequest.h"

// The VigorVH frame rules as plain value code: request frames and the length
// of their replies, the checks a reply must pass and the values it carries,
// the checksum, bit packing, and how a bit write that does not cover whole
// bytes goes out. Nothing here keeps state, touches a link or logs; every
// failure is the status in the result.
//
// Frames are ASCII between STX and ETX, closed by the modulo-256 sum of the
// bytes after STX up to and including ETX, as two upper-case hex digits:
//   read   STX station(2) "51" address(4) count(2) ETX sum(2)
//   write  STX station(2) "61" address(4) count(2) data(2 per byte) ETX sum(2)
//   bit    STX station(2) "70" (set) or "71" (reset) bit-address(4) ETX sum(2)
//   reply  STX station(2) command(2) error(2) data(2 per byte, reads) ETX sum(2)
class VigorVHCodec
{
public:
    static constexpr char kStx = 0x02;
    static constexpr char kEtx = 0x03;
    // Bytes of a reply around its data: STX, station, command, error field, ETX, checksum.
    static constexpr int kReplyFrameBytes = 10;

    // A request frame and the exact length of its reply; or, for a request
    // that no frame can carry, its refusal in status, with no bytes and no length.
    struct Frame
    {
        QByteArray bytes;
        int reply_length = 0;
        int status = Status_Ok;
    };

    // The verdict on a reply and, for a read that checked out, its values:
    // one byte (0 or 1) per bit, or the bytes of words in wire order.
    struct Reply
    {
        int status = Status_Ok;
        QByteArray values;
    };

    // A bit write that does not cover whole bytes: the count bits from start
    // (whole bytes) are read, the caller's bits replace those from index
    // merge_at on, and the bytes are written back.
    struct BitWritePlan
    {
        bool widened = false;
        int start = 0;
        int count = 0;
        int merge_at = 0;
    };

    // --- Requests ---

    // Status_Ok when every field of the request fits its width; otherwise the
    // refusal: Protocol_Invalid_Device for the name or the address,
    // Protocol_Invalid_Length for the station or the count.
    static int checkFields(const VigorVHRequest &request);
    // The frame of a request (data: one byte per bit, or the bytes of words).
    static Frame compose(const VigorVHRequest &request, const QByteArray &data);

    // The four frames by themselves, for an element index on the wire and a
    // device's base address. They write every field whole, however wide, and
    // refuse nothing. element_bytes: 2 for words, 4 for double words.
    static Frame readBits(int station, qint64 base, int index, int count);
    static Frame readWords(int station, qint64 base, int element_bytes, int index, int count);
    // A single bit (count 1) is set only by the value 1; several bits go out
    // as count / 8 whole bytes packed from bits.
    static Frame writeBits(int station, qint64 base, int index, int count, const QByteArray &bits);
    // Exactly the element_bytes x count bytes the count field announces,
    // zeros where the given bytes end.
    static Frame writeWords(int station, qint64 base, int element_bytes, int index, int count,
                            const QByteArray &bytes);

    // Byte j (j < bytes) holds bit k when bits[8 j + k] is non-zero; bits
    // past the end of the array count as 0.
    static QByteArray packBits(const QByteArray &bits, qint64 bytes);

    // --- Replies ---

    // A reply of the request's expected length, checked in this order: the
    // device, the frame (length, STX, ETX, checksum), whether it names the
    // request's station and command, the error field; then decoded.
    static Reply parse(const VigorVHRequest &request, const QByteArray &request_frame,
                       const QByteArray &reply);
    // A reply's frame and error field, without its request: Status_Ok or the failure.
    static int checkReply(const QByteArray &reply);
    // The values of a read reply that checked out. A kind other than Bit
    // decodes as bytes; a bit number below 0 has no bit position.
    static Reply readValues(VigorVHDeviceKind kind, int number, int count, const QByteArray &reply);

    // Length (10 bytes at least), STX, ETX and checksum of a reply.
    static int checkSeal(const QByteArray &reply);
    // The status the error field (offsets 5 and 6) stands for.
    static int errorStatus(const QByteArray &reply);
    // Whether a reply names the station (hex digits in either case) and the
    // command of its request.
    static bool echoes(const QByteArray &request_frame, const QByteArray &reply);
    // The data bytes of a read reply: pairs of hex digits (either case) up to ETX.
    static QByteArray replyData(const QByteArray &reply);
    // One byte per bit from bit first_bit (0 to 7) of the first byte on, at most count.
    static QByteArray unpackBits(const QByteArray &bytes, int first_bit, int count);

    // --- Checksum ---

    // Modulo-256 sum of the size - 1 bytes from buffer[start] on (0 for none).
    static unsigned char checksum(const char *buffer, int start, int size);
    // Status_Ok when buffer[size] and buffer[size + 1] are the checksum of
    // checksum(buffer, start, size) in upper-case hex; else Protocol_Invalid_Checksum.
    static int verifyChecksum(const char *buffer, int start, int size);

    // --- Bit writes that do not cover whole bytes ---

    // Whether a write of count bits from number is widened, and to what. A
    // single bit has its own command; negative numbers and counts are not widened.
    static BitWritePlan planBitWrite(int number, int count);
    // Replaces bits from index offset on with the caller's, at most count of
    // them; bits a short caller's array does not reach keep the values read.
    static void mergeBits(QByteArray &bits, int offset, const QByteArray &callers, int count);
};

#endif // VIGORVHCODEC_H
