#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/Settings.h"

// Trace lines would flood the fuzzer's output.
inline void QuietTrace() {
    App().tracePath = QStringLiteral("/dev/null");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
