#ifndef VALUECODEC_H
#define VALUECODEC_H

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "DeviceTable.h"

// How the bytes of word and double-word devices are shown and written.
// The PLC sends each 16-bit word low byte first (0x34 0x12 is 0x1234); a
// 32-bit value is two such words, the low word first unless told otherwise.
// Bit devices carry one byte per bit (0 or 1) whatever the format.
class ValueCodec
{
public:
    enum Format { Default, U16, S16, Hex, U32, S32, Float, Bits };
    enum WordOrder { LowWordFirst, HighWordFirst };

    ValueCodec() = default;
    ValueCodec(const DeviceInfo *device, Format format, WordOrder order);

    static bool parseFormat(const QString &text, Format *format);
    static bool parseWordOrder(const QString &text, WordOrder *order);
    static const char *formatNames();     // "u16|s16|hex|u32|s32|float|bits"
    static const char *nameOf(Format format); // "u16", ...; "" for Default
    static const char *wordOrderNames();  // "low-first|high-first"

    Format format() const { return format_; }
    QString formatName() const;
    // False (with the reason) for a format the device cannot hold, such as
    // u16 on the 32-bit device CL.
    bool usable(QString *error) const;
    // Bytes of one value; 1 for a bit (one byte per bit in the data array).
    int valueBytes() const;
    // Device elements that count values take.
    qint64 elementsFor(qint64 count) const;
    int valueCount(const QByteArray &data) const;

    // Appends the value written as text; false with the reason otherwise.
    bool encode(const QString &text, QByteArray *data, QString *error) const;
    QString text(const QByteArray &data, int index) const;
    // The value's raw bits in hexadecimal ("0x1234"); empty for bit devices.
    QString rawHex(const QByteArray &data, int index) const;
    QJsonValue json(const QByteArray &data, int index) const;

private:
    bool isBit() const { return device_->kind == DeviceInfo::Bit; }
    bool isWide() const { return valueBytes() == 4; }
    quint32 raw(const QByteArray &data, int index) const;
    void appendRaw(quint32 value, QByteArray *data) const;
    bool encodeBit(const QString &text, QByteArray *data, QString *error) const;

    const DeviceInfo *device_ = nullptr;
    Format format_ = Default;
    WordOrder order_ = LowWordFirst;
};

#endif // VALUECODEC_H
