#ifndef EXITCODE_H
#define EXITCODE_H

// Exit codes of vhctl, as documented in its --help.
namespace ExitCode {
constexpr int Ok = 0;           // every command succeeded
constexpr int Failure = 1;      // the PLC or the driver reported a failure status
constexpr int Usage = 2;        // bad usage: nothing was sent
constexpr int Unavailable = 3;  // the link or the plug-in could not be opened
} // namespace ExitCode

#endif // EXITCODE_H
