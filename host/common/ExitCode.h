#ifndef EXITCODE_H
#define EXITCODE_H

// Exit codes of the host tools, as vhctl's --help and the manual pages give them.
namespace ExitCode {
constexpr int Ok = 0;            // every command succeeded; the gateway ended as asked
constexpr int Failure = 1;       // the PLC or the driver reported a failure status (gateway --once: some tag)
constexpr int Usage = 2;         // bad usage or configuration: nothing was sent
constexpr int Unavailable = 3;   // the link, the plug-in or the broker could not be opened
constexpr int Interrupted = 130; // a second Ctrl-C: ended at once
constexpr int OutputClosed = 141; // standard output went away (128 + SIGPIPE, as a shell reports it)
} // namespace ExitCode

#endif // EXITCODE_H
