#pragma once

#include <cstdio>
#include <cstdlib>

// A property of the code under fuzzing that did not hold: stop at once, so
// that the fuzzer keeps the input and the replay test fails.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
