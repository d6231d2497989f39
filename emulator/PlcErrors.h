#ifndef EMULATOR_PLCERRORS_H
#define EMULATOR_PLCERRORS_H

// Error field values the emulated PLC answers with (two decimal digits on the
// wire; a driver maps 10, 12 and 14 to an invalid device, 11 to a bad
// checksum and 28 to an invalid length).
namespace PlcErrors {
constexpr int None = 0;       // "00": carried out
constexpr int Command = 10;   // unknown command
constexpr int Checksum = 11;  // request checksum does not match
constexpr int Hex = 12;       // a number or data field holds other than upper-case hex digits
constexpr int Range = 14;     // the byte range runs past address 0xFFFF
constexpr int Length = 28;    // frame length does not fit the command, or a count of 0
} // namespace PlcErrors

#endif // EMULATOR_PLCERRORS_H
