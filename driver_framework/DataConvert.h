#ifndef DATACONVERT_H
#define DATACONVERT_H

#include <QByteArray>

// Conversions that protocol drivers share: byte orders, values to and from
// their wire form (raw bytes, or two hexadecimal characters per byte), and
// numbers to and from text in bases 2 to 36.
//
// Byte-order arguments come in two styles: an order code, where 1 means least
// significant byte first and any other value most significant byte first, and
// a littleEndian flag. Values in memory are in the host's order.
//
// Every operation checks its sizes against the buffers it is given and rejects
// what does not fit instead of reading or writing past an end.

// Order code of the host's own byte order: 1 (least significant byte first).
int hostByteOrder();
// value as is for order 1, else with its bytes reversed.
unsigned short byteOrder16(unsigned short value, int order);
unsigned int byteOrder32(unsigned int value, int order);

// Append one byte, one 16-bit or one 32-bit value in wire form.
void appendByte(QByteArray &out, char byte, bool hex);
void appendWord(QByteArray &out, unsigned short value, bool littleEndian, bool hex);
void appendDword(QByteArray &out, unsigned int value, bool littleEndian, bool hex);
// Appends count values of width bytes (1, 2 or 4) read from values. Appends
// nothing for another width, a null pointer or count <= 0. Always returns 0.
int appendValues(QByteArray &out, const void *values, int width, int count, int order, bool hex);
// Appends size bytes of values, taken group (1, 2 or 4) bytes at a time, in wire
// form. False, with out unchanged, for a null pointer, a group outside 1..4 or
// a size that is not whole groups (with a message), and for group 3 (without).
bool composeDataArray(QByteArray &out, const char *values, int size, int group, int order,
                      bool hex);

// The number made of the bytes of wire (at most the low 32 bits of it). With
// hex, a final unpaired character is ignored.
unsigned int bytes2Number(const QByteArray &wire, bool littleEndian, bool hex);
// Replaces out with the values of size wire bytes (2 x size characters with
// hex), group bytes each, stored in host order. False, with out empty, for a
// null pointer, a group outside 1..4, a negative size or a size that is not
// whole groups (with a message), and for group 3 (without).
bool composeDataArray(QByteArray &out, const unsigned char *wire, int size, int group, int order,
                      bool hex);
// Stores the values of the size bytes (characters with hex) of wire from start
// on into dest, group bytes apart, least significant byte first. Returns
// Link_Unavailable, writing nothing, for a group outside 1..4 (with a message),
// a null dest, a range outside wire, a size that is not whole groups, or a
// destSize smaller than the values need; else Status_Ok (also for size <= 0).
int groupBytes(void *dest, int destSize, const QByteArray &wire, int start, int size, int group,
               int order, bool hex);

// The number written in digits (base 2..36; a '-' anywhere makes it negative).
// Arithmetic wraps at 32 bits. 0, with a message, for another base.
int str2Number(const QByteArray &digits, unsigned int base);
// Digits of value in base (2..36), upper case, with leading zeros up to width
// (at most 32). Empty, with a message, for another base or width. A negative
// decimal value leads with '-', the zeros following it, the sign counted in
// width; a negative value in another base gives its 32-bit pattern.
QByteArray number2Str(unsigned int value, int width, unsigned int base);
QByteArray number2Str(int value, int width, unsigned int base);
// Re-weights the (at most eight lowest) digits of value in fromBase by powers
// of toBase, as between binary and binary-coded decimal. Wraps at 32 bits;
// 0 for fromBase 0.
int rebaseNumber(int value, int toBase, int fromBase);

#endif // DATACONVERT_H
