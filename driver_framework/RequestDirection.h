#ifndef REQUESTDIRECTION_H
#define REQUESTDIRECTION_H

// Which way a request goes: the direction argument of ExecuteRequest,
// SimulateRequest, ComposeRequest and ParseResponse. The request slots pass
// exactly these two values; a protocol takes any value but Read as a write.
namespace RequestDirection {
constexpr int Read = 0;
constexpr int Write = 1;
} // namespace RequestDirection

#endif // REQUESTDIRECTION_H
