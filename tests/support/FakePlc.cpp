/*
 * Serves request frames from a block of memory. answer() checks a frame's shape and checksum,
 * serve() reads the hex fields and reads or changes memory_, and reply() wraps the outcome in a
 * frame. lock_ is held for a whole request, so a test calling memory() or setMemory() from another
 * thread does not meet a half-done write.
 */
#include "FakePlc.h"

#include "TestFrames.h"

namespace {
// Error fields this PLC answers with.
const QByteArray kNoError("00");
const QByteArray kBadChecksum("11");
const QByteArray kBadAddress("14");
const QByteArray kBadLength("28");
const QByteArray kBadCommand("30");

bool parseHex(const QByteArray &digits, int &value)
{
    bool ok = false;
    value = digits.toInt(&ok, 16);
    // toInt takes lower-case digits too, so the comparison is what makes "1f" fail while "1F"
    // gives 31.
    return ok && digits == digits.toUpper();
}
} // namespace

FakePlc::FakePlc() : memory_(kMemoryBytes, '\0')
{
}

QByteArray FakePlc::hex(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

QByteArray FakePlc::reply(const QByteArray &station, const QByteArray &command,
                          const QByteArray &error, const QByteArray &data)
{
    return vhFrame(station + command + error + hex(data));
}

ScriptedPeer::Responder FakePlc::responder()
{
    // The function holds this, so the FakePlc must outlive whatever calls it.
    return [this](const QByteArray &request) { return answer(request); };
}

QByteArray FakePlc::memory(int address, int size) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return memory_.mid(address, size);
}

void FakePlc::setMemory(int address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    memory_.replace(address, bytes.size(), bytes);
}

ScriptedPeer::Reply FakePlc::answer(const QByteArray &request)
{
    ScriptedPeer::Reply out;
    // STX, station (2), command (2), fields, ETX, checksum (2).
    const int size = int(request.size());
    // Eight bytes is a frame without fields: 1 + 2 + 2 + 0 + 1 + 2, with ETX at index 5.
    if (size < 8 || request.at(0) != '\x02' || request.at(size - 3) != '\x03')
        return out;   // no frame: silence
    const QByteArray station = request.mid(1, 2);
    const QByteArray command = request.mid(3, 2);
    // The sum runs from the station through ETX, leaving out STX and the two digits themselves.
    if (request.right(2) != checksumDigits(request.mid(1, size - 3))) {
        out.bytes = reply(station, command, kBadChecksum);
        return out;
    }
    out.bytes = serve(station, command, request.mid(5, size - 8));
    return out;
}

QByteArray FakePlc::serve(const QByteArray &station, const QByteArray &command,
                          const QByteArray &fields)
{
    std::lock_guard<std::mutex> guard(lock_);
    int address = 0;
    if (command == "70" || command == "71") {
        if (fields.size() != 4 || !parseHex(fields, address))
            return reply(station, command, kBadLength);
        // The address counts bits here: 10 is bit 2 of byte 1. Four digits reach 65535 at most,
        // which is byte 8191, the last one.
        const char mask = char(1 << (address % 8));
        char &byte = memory_.data()[address / 8];
        byte = command == "70" ? char(byte | mask) : char(byte & ~mask);
        return reply(station, command, kNoError);
    }
    int count = 0;
    if (fields.size() < 6 || !parseHex(fields.left(4), address) || !parseHex(fields.mid(4, 2), count))
        return reply(station, command, kBadLength);
    if (address + count > kMemoryBytes)
        return reply(station, command, kBadAddress);
    if (command == "51") {
        if (fields.size() != 6)
            return reply(station, command, kBadLength);
        return reply(station, command, kNoError, memory_.mid(address, count));
    }
    if (command == "61") {
        const QByteArray data = QByteArray::fromHex(fields.mid(6));
        // fromHex skips characters that are not hex digits, so the decoded size is checked as well
        // as the text length.
        if (fields.size() != 6 + 2 * count || data.size() != count)
            return reply(station, command, kBadLength);
        memory_.replace(address, count, data);
        return reply(station, command, kNoError);
    }
    return reply(station, command, kBadCommand);
}
