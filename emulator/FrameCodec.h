#ifndef EMULATOR_FRAMECODEC_H
#define EMULATOR_FRAMECODEC_H

#include <QByteArray>
#include <QtGlobal>

#include "PlcRequest.h"

// The PLC's side of the frame format: finding request frames in a byte
// stream, understanding them, and writing replies. Written independently of
// the driver's frame code so that a mistake in one is not mirrored in the other.
class FrameCodec
{
public:
    static constexpr char kStx = 0x02;
    static constexpr char kEtx = 0x03;
    // Longest frame worth waiting for: a write of 255 bytes.
    static constexpr int kMaxFrame = 14 + 2 * 255;

    // What the front of a stream holds: skip > 0 bytes of junk to drop, or a
    // complete frame of frame > 0 bytes, or (both 0) the start of a frame.
    struct Scan
    {
        int skip = 0;
        int frame = 0;
    };
    static Scan scan(const QByteArray &input);

    // Parses one complete frame (STX ... ETX and two checksum characters).
    // False when it cannot be answered at all (too short, or station and
    // command not printable); otherwise request->error tells what to answer.
    static bool parseRequest(const QByteArray &frame, PlcRequest *request);

    // A reply frame: STX, station, command, error field, data in hex, ETX, checksum.
    static QByteArray encodeReply(const QByteArray &station_text, const QByteArray &command_text,
                                  const QByteArray &error_field, const QByteArray &data);
    // Two decimal digits for an error value 0 to 99.
    static QByteArray errorField(int error);
    // Modulo-256 sum of size bytes.
    static quint8 checksum(const char *bytes, int size);
    // Two upper-case hex digits.
    static QByteArray hexByte(quint8 value);
    static QByteArray toHex(const QByteArray &bytes);

private:
    // Reads width upper-case hex digits at text[offset]; false for anything else.
    static bool readHex(const QByteArray &text, int offset, int width, int *value);
    static void parseFields(const QByteArray &body, PlcRequest *request);
};

#endif // EMULATOR_FRAMECODEC_H
