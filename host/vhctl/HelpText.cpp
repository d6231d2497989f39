#include "HelpText.h"

QString HelpText::usage()
{
    return QStringLiteral(R"(vhctl - command-line host of the VigorVH PLC driver plug-in

Usage:
  vhctl [LINK OPTIONS] [OPTIONS] COMMAND [ARGS] [OPTIONS] [-- COMMAND ...]
  vhctl [LINK OPTIONS] shell            one command a line from the terminal or standard input
  vhctl [LINK OPTIONS] -f FILE          one command a line from FILE (checked before anything runs)

Commands:
  read DEVICE NUMBER [COUNT]            read COUNT values (default 1): vhctl read D 100 4, vhctl read M8 16
  write DEVICE NUMBER VALUE...          write bits as 0/1, words as decimal, 0x hex or 0b binary
  watch DEVICE NUMBER [COUNT]           poll and redraw the values until Ctrl-C (or --cycles N)
  raw HEX...                            send bytes unchanged over the link, print the answer
  version                               the driver's version line and number
  shell                                 read commands from standard input ("quit" ends it)
  help                                  this text
  DEVICE NUMBER may be one word: D100, SM9000. Several commands in one run are separated
  by "--"; they share the link and the simulated memory, and the first failure ends the run.

Link options (anywhere on the command line):
  (none)                     the driver's built-in simulation: one memory per station, no link
  --tcp HOST:PORT            connect to a PLC or the emulator over TCP
  --serial DEVICE            open a serial port (or a pseudo-terminal), with
    --baud N                   line speed (default 9600)
    --data-bits 5|6|7|8        (default 8)
    --parity none|even|odd     (default none)
    --stop-bits 1|1.5|2        (default 1; the driver counts 1.5 as 2)
  --timeout MS               receive time budget of one reply (the link's default is 1000)
  --retries N                repeats of a failed request (default 0)
  --send-delay MS            pause before each request is written (default 0)
  --connect-timeout MS       how long a TCP connection may take to come up (default 3000)
  --reply-wait length|prescribed
                             how the driver waits for a reply: "length" reads it as soon as
                             it is in (for a PLC that answers promptly); "prescribed" (the
                             default) sleeps the protocol's transfer times first
  --plugin PATH              the driver plug-in (default: the one built beside vhctl, or the
                             environment variable VIGORVH_PLUGIN)
  -v, --verbose              show the driver's debug lines on standard error
  The settings --timeout, --retries, --send-delay and --reply-wait belong to a link; the
  simulation has none.

Command options (before the first command: for all commands; after one: for it alone):
  --station N                PLC station 0..255 (default 1)
  --format F                 words: u16 (default), s16, hex, u32, s32, float, bits;
                             32-bit formats take two words per value; CL (32 bits) defaults
                             to u32 and has no u16/s16
  --word-order low-first|high-first
                             32-bit values: which word comes first (default low-first). A
                             word's two bytes are read as the PLC sends them, low byte first:
                             the bytes 34 12 are 4660 = 0x1234
  --json                     one JSON object per request: device, number, count (elements),
                             station, format, status, status_name, bytes (hex), values
  --interval MS              watch: time between polls (default 1000)
  --cycles N                 watch: stop after N polls (default: until Ctrl-C)

Devices (numbers are decimal, X and Y included):
  bits         X, Y, M, S, TS, CS, TC, CC, and SM numbered from 9000
  16-bit words T, C, D, and SD numbered from 9000
  32-bit       CL: on a link the number goes to the PLC unchanged (CL n is base + 4 n);
               the built-in simulation numbers CL from 200 (CL 200 is its only element)
  Limits of one request: at most 255 bytes (127 words, 63 double words, 2040 bits from a
  byte boundary), station 0..255, and every element inside the 16-bit address field.

Exit codes:
  0  success
  1  the PLC or the driver reported a failure status (named on standard error)
  2  bad usage: unknown device or command, malformed number or value, a count that does
     not fit the protocol's fields; nothing was sent
  3  the link or the plug-in could not be opened (unreachable host, missing serial device,
     missing plug-in or plug-in without create_drvlib / drv_version)
  Ctrl-C stops the running request (status Dcc_Stop) or ends a watch (exit code of its
  last poll); raw runs to the end of its budget. A second Ctrl-C ends vhctl at once
  with 130.

On a serial link, raw first emits SigUpdateDrvSerial: the driver then polls the answer
every few milliseconds instead of once a second.
)");
}
