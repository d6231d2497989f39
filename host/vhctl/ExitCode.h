#ifndef EXITCODE_H
#define EXITCODE_H

// Exit codes of vhctl, as documented in its --help.
namespace ExitCode {
constexpr int Ok = 0;            // every command succeeded
constexpr int Failure = 1;       // the PLC or the driver reported a failure status
constexpr int Usage = 2;         // bad usage: nothing was sent
constexpr int Unavailable = 3;   // the link or the plug-in could not be opened
constexpr int Interrupted = 130; // a second Ctrl-C: ended at once
constexpr int OutputClosed = 141; // standard output went away (128 + SIGPIPE, as a shell reports it)
} // namespace ExitCode

#endif // EXITCODE_H
