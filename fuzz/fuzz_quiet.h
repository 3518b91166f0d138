// Fuzz targets keep the log quiet: every rejected input would otherwise print.
#pragma once

#include "zem_log.h"

inline void _fuzz_quiet_sink(char const*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zem_log_set_stdout(false);
    zem_log_set_sink(_fuzz_quiet_sink);
    return 0;
}
