#ifndef FUZZTARGET_H
#define FUZZTARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// One fuzz target: a function of the input bytes. In the libFuzzer build each
// target's file is also its program's entry point (VIGORVH_FUZZ_ENTRY); in
// the ordinary builds the replay test runs every target over its corpus.
using FuzzFunction = int (*)(const uint8_t *data, size_t size);

int fuzzReply(const uint8_t *data, size_t size);
int fuzzCompose(const uint8_t *data, size_t size);
int fuzzTransaction(const uint8_t *data, size_t size);
int fuzzUnitFilter(const uint8_t *data, size_t size);
int fuzzSimulation(const uint8_t *data, size_t size);
int fuzzDataConvert(const uint8_t *data, size_t size);

#ifdef VIGORVH_FUZZ_ENTRY
#define VIGORVH_FUZZ_MAIN(function)                                                     \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                 \
    {                                                                                   \
        silenceQtMessages();                                                            \
        return 0;                                                                       \
    }                                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)              \
    {                                                                                   \
        return function(data, size);                                                    \
    }
#else
#define VIGORVH_FUZZ_MAIN(function)
#endif

// A property the driver must keep for every input. Aborting makes libFuzzer
// keep the input as a crash, and makes the replay test fail.
#define FUZZ_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                   \
            std::abort();                                                               \
        }                                                                               \
    } while (false)

// Keeps the driver's debug lines (one per refused device name, per time-out...)
// from flooding the output and slowing every run: its categories are
// switched off, so the lines are not even formatted, and whatever else
// arrives is dropped.
void silenceQtMessages();

#endif // FUZZTARGET_H
