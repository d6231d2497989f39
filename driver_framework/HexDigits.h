#ifndef HEXDIGITS_H
#define HEXDIGITS_H

// Single hexadecimal digits, as protocol frames carry them: upper case on
// output, either case on input, any other character read as 0.

// Value 0 to 15 of a digit character; 0 for a character that is no digit.
char hex2Value(unsigned char ch);
// Character of a digit value: '0'..'9' for 0..9, else value + 55 ('A'..'F' for 10..15).
char value2Hex(char value);
// Replaces each of len characters by its digit value. False for a null buffer or len <= 0.
bool hexArray2Values(unsigned char *buf, int len);
// Replaces each of len values by its digit character. False for a null buffer or len <= 0.
bool valueArray2Hex(char *buf, int len);

#endif // HEXDIGITS_H
