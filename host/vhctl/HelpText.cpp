/*
 * Builds the help text of vhctl as one string. The prose is a single literal in which a name in
 * braces marks a place for a numeric range; withBounds() fills those places from the constants of
 * LinkSettings and TagReader, so the printed ranges change together with the constants. Defaults,
 * exit codes and the other figures are plain prose and have to be edited by hand. No state is
 * kept: each call builds the text anew.
 */
#include "HelpText.h"

#include "LinkSettings.h"
#include "TagReader.h"

namespace {
// Gives the wording shared by all the bounds: range(1, 5) reads "1 to 5". The lower number has to
// come first, since the two are not compared or swapped.
QString range(int lowest, int highest)
{
    return QStringLiteral("%1 to %2").arg(lowest).arg(highest);
}

// Lets a bound kept as a Limits pair read the same as one given by two numbers. The five link
// settings come through here; count and poll_ms have only an upper constant, so their lowest
// value, 1, is written in the table below.
QString range(LinkSettings::Limits limits)
{
    return range(limits.lowest, limits.highest);
}

// The bounds the options and the tag reader enforce, where the text names them.
QString withBounds(QString text)
{
    // Pairs each mark with the text that takes its place. It is a local table because the bounds
    // are strings made at run time. A new bound needs an entry here and the same mark, braces
    // included, in the prose: a mark without an entry would be printed as it stands, and an entry
    // without a mark has no effect.
    const struct
    {
        const char *mark;
        QString bounds;
    } kBounds[] = {
        {"{baud}", range(LinkSettings::kBaud)},
        {"{timeout}", range(LinkSettings::kRecvTimeoutMs)},
        {"{retries}", range(LinkSettings::kRetries)},
        {"{send-delay}", range(LinkSettings::kSendDelayMs)},
        {"{connect-timeout}", range(LinkSettings::kConnectTimeoutMs)},
        {"{count}", range(1, TagReader::kMaxCount)},
        {"{poll_ms}", range(1, TagReader::kMaxPollMs)},
    };
    // Each pass replaces every occurrence of its mark in the whole text, including text put in by
    // earlier passes. The order doesn't matter, because a bound holds only numbers and the word
    // "to" and so can't form another mark. The YAML examples also use braces, but a mark matches
    // only when its word stands alone between them, so {name: level, ... count: 2, ...} is left
    // untouched. Plain marks also spare the prose the care that a percent sign followed by a digit
    // would need with arg().
    for (const auto &entry : kBounds)
        text.replace(QLatin1String(entry.mark), entry.bounds);
    // text came in by value, so the replacements were made on this function's own copy.
    return text;
}
} // namespace

// Several parts of the prose repeat what other code decides and must be changed along with it: the
// CSV columns come from the header row in CsvLog, the 30 s limit from kLongestWaitMs in
// DriverSession, the exit codes from ExitCode.h and the device names from the table in
// DeviceTable. The request limits all follow from 255 data bytes: 127 words take 254 bytes, 63
// double words take 252, and 255 bytes of 8 bits make 2040 bits.
QString HelpText::usage()
{
    // In a raw literal the line breaks, indentation and quotes reach the terminal exactly as
    // typed, so the columns are aligned with spaces here. The text starts right after the opening
    // parenthesis, which avoids an empty first line, and it ends with a line break of its own. A
    // closing parenthesis directly followed by a double quote would end the literal early, so the
    // prose must not contain that pair. The marks stand within the descriptions, to the right of
    // the option names, so filling them in makes a line longer or shorter but leaves the left edge
    // of the description column in place.
    return withBounds(QStringLiteral(R"(vhctl - command-line host of the VigorVH PLC driver plug-in

Usage:
  vhctl [LINK OPTIONS] [OPTIONS] COMMAND [ARGS] [OPTIONS] [-- COMMAND ...]
  vhctl [LINK OPTIONS] shell            one command a line from the terminal or standard input
  vhctl [LINK OPTIONS] -f FILE          one command a line from FILE (checked before anything runs)
  vhctl --version                       vhctl's version and the driver's

Commands:
  read RANGE...                         read the values: vhctl read D 100 4, vhctl read M8 16 D200
  write RANGE VALUE...                  write bits as 0/1, words as decimal, 0x hex or 0b binary
  watch RANGE...                        poll and show the values until Ctrl-C (or --cycles N)
  raw HEX...                            send bytes unchanged over the link, print the answer
  version                               the driver's version line and number
  shell                                 read commands from standard input ("quit" ends it)
  help                                  this text
  A RANGE is [STATION:]DEVICE NUMBER [COUNT]: COUNT values (default 1) from DEVICE NUMBER,
  on STATION (default --station): D 100 4, D100, 2:M8 16. DEVICE NUMBER may be one word.
  read and watch take several ranges, and the tags of --tags FILE. Ranges of one device on
  one station that touch or overlap are read with one request as long as it stays within
  one frame (255 data bytes); each range is still shown on its own.
  Several commands in one run are separated by "--"; they share the link and the simulated
  memory, and the first failure ends the run.

Link options (anywhere on the command line):
  --sim                      the driver's built-in simulation: one memory per station, no link
                             (also without --tcp and --serial, then said by one line on
                             standard error, which --sim silences)
  --tcp HOST:PORT            connect to a PLC or the emulator over TCP
  --serial DEVICE            open a serial port (or a pseudo-terminal), with
    --baud N                   line speed, {baud} (default 9600)
    --data-bits 5|6|7|8        (default 8)
    --parity none|even|odd     (default none)
    --stop-bits 1|1.5|2        (default 1; the driver counts 1.5 as 2)
  --timeout MS               receive time budget of one reply, {timeout} (the link's default
                             is 1000)
  --retries N                repeats of a failed request, {retries} (default 0)
  --send-delay MS            pause before each request is written, {send-delay} (default 0)
  --connect-timeout MS       how long a TCP connection may take to come up, {connect-timeout}
                             (default 3000)
  --reconnect MS             a lost link (connection closed or reset by the peer, serial device
                             gone) is reported once, and its driver and link are built again
                             when it opens again: first MS after the loss, then twice as long
                             after each failed attempt, at most 30 s (default 1000; 0: never).
                             watch goes on polling meanwhile (the polls fail with
                             Link_Unavailable) and resumes by itself. A one-shot command
                             (read, write, raw) never waits and is never repeated: it fails
                             with Link_Unavailable when the link goes during it, and one that
                             finds the link lost tries to open it once, at once.
  --trace FILE               write every frame exchanged to FILE ('-': standard error): a line
                             "TIME TX|RX HEX |TEXT|" per frame sent or reply taken, retries,
                             pass-through and both halves of a widened bit write included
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
                             to u32 and has no u16/s16. Bits are always 0/1: a format for bit
                             devices alone is refused, and so is bits for write
  --word-order low-first|high-first
                             32-bit values: which word comes first (default low-first). A
                             word's two bytes are read as the PLC sends them, low byte first:
                             the bytes 34 12 are 4660 = 0x1234
  --json                     one JSON object per range and request: name (tags), device,
                             number, count (elements), station, format, status, status_name,
                             bytes (hex), values, time; a failure adds cause, and what came
                             back: reply (hex), reply_length, expected_length, plc_error
  --csv                      read, watch: CSV, one row per value after a header row:
                             time,cycle,name,station,device,number,format,value,status
  -q, --quiet                the values alone, one line per read or poll (nothing for a write)
  --tags FILE                read, watch: the tags of a YAML file (see below), shown by name
  --link NAME                with --tags: of a gateway configuration, the tags of link NAME
                             (needed when it has more than one link)
  --interval MS              watch: time from the start of one poll to the start of the next
                             (default 1000); a poll that takes longer is followed at once
  --fixed-rate               watch: polls on a fixed grid of --interval from the first one;
                             periods a long poll covered are skipped and counted
  --cycles N                 watch: stop after N polls (default: until Ctrl-C)
  --max-failures N           watch: end with exit code 1 after N failed polls in a row
  Time stamps are ISO 8601 local time with the UTC offset. A watch ends with a summary
  (polls, requests answered and failed by status, frames, link losses, reconnections,
  missed periods, poll time): on standard output for text and --json (a record with
  "event":"summary"), on standard error for --csv and --quiet.

Tag files (--tags FILE), YAML: a list of tags, or a mapping with a "tags" list:
  tags:
    - {name: speed, station: 1, device: D, number: 100, format: s16}
    - {name: level, station: 2, device: D, number: 0, count: 2, format: float, poll_ms: 5000}
  keys: name, station, device, number; count (values, {count}, default 1),
  format (as --format), word_order (as --word-order), poll_ms (the tag's own poll
  period in a watch, {poll_ms} ms: up to a day). A mistake is named with its line
  and key. A gateway configuration serves too: the tags of its only link, or of the
  one --link NAME names; their station defaults to the link's, and the gateway's own
  tag keys (writable, unit, scale, publish_every_ms, ...) are left alone.

Devices (numbers are decimal, X and Y included):
  bits         X, Y, M, S, TS, CS, TC, CC, and SM numbered from 9000
  16-bit words T, C, D, and SD numbered from 9000
  32-bit       CL: on a link the number goes to the PLC unchanged (CL n is base + 4 n);
               the built-in simulation numbers CL from 200 (CL 200 is its only element)
  Limits of one request: at most 255 bytes (127 words, 63 double words, 2040 bits from a
  byte boundary), station 0..255, and every element inside the 16-bit address field.

Exit codes:
  0  success
  1  the PLC or the driver reported a failure status (named on standard error), the link
     was lost during a command, a watch ended on a failed poll, or the --trace lines could
     not all be written (said once, at the end)
  2  bad usage: unknown device or command, malformed number or value, a count that does
     not fit the protocol's fields, a wrong tag file or trace file; nothing was sent
  3  the link or the plug-in could not be opened (unreachable host, missing serial device,
     missing plug-in or plug-in without create_drvlib / drv_version)
  141  standard output was closed (a pipe whose reader ended, as in vhctl watch ... | head)
  Ctrl-C stops the running request (status Dcc_Stop, exit code 1) or ends a watch (exit code
  of its last poll; 1 when the poll was cut short); raw runs to the end of its budget. A
  second Ctrl-C ends vhctl at once with 130.

On a serial link, raw first emits SigUpdateDrvSerial: the driver then polls the answer
every few milliseconds instead of once a second.
)"));
}
