/*
 * Describes the bench's read and write requests and emits them on a driver object. A factory fills
 * in the range, record() copies it into a fresh AddrData, and emitOn() picks the signal by the
 * write flag.
 */
#include "BenchRequest.h"

#include "DrvInterface.h"

namespace {
constexpr int kStation = 1;
} // namespace

QSharedPointer<AddrData> BenchRequest::record() const
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = address;
    addr->count = count;
    addr->length = length;
    return addr;
}

void BenchRequest::emitOn(DrvInterface *driver, const QSharedPointer<AddrData> &addr) const
{
    // Literals, as the bare round trip uses: the names cost no allocation on either side.
    const QString unit = QStringLiteral("bench");
    const QString link = QStringLiteral("line");
    if (write)
        emit driver->SigSetValuesByteArray(unit, link, kStation, data, addr);
    else
        emit driver->SigGetValuesByteArray(unit, link, kStation, addr);
}

BenchRequest BenchRequest::readWords(int count)
{
    BenchRequest request;
    request.key = QStringLiteral("read%1").arg(count);
    request.title = count == 1 ? QStringLiteral("read 1 word") : QStringLiteral("read %1 words").arg(count);
    request.device = QStringLiteral("D");
    request.address = 100;
    request.count = count;
    // Two bytes a word: 16 words give a length of 32.
    request.length = 2 * count;
    return request;
}

BenchRequest BenchRequest::widenedBitWrite()
{
    BenchRequest request;
    request.key = QStringLiteral("bitwrite");
    request.title = QStringLiteral("widened bit write (M5, 6 bits)");
    request.write = true;
    request.device = QStringLiteral("M");
    request.address = 5;
    // Bits 5 to 10, so the range crosses from byte 0 into byte 1.
    request.count = 6;
    request.length = 6;
    // One byte for each bit: M5, M7, M9 and M10 are set, M6 and M8 cleared.
    request.data = QByteArray::fromHex("010001000101");
    return request;
}

QList<BenchRequest> BenchRequest::lineSet()
{
    return {readWords(1), readWords(16), readWords(64), widenedBitWrite()};
}
