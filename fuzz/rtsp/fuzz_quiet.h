// Sends the library's log lines (standard output) to /dev/null, so they do not drown the fuzzer's
// own output. Included by exactly one file of each fuzz target.
#pragma once
#include <stdio.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}
