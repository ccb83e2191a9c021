#pragma once

#include <string>

#include "RtmpUrl.h"

// The program's trace log, for the RTMP code (kept apart so the rest needs no Qt include).
// Server texts and addresses go through MaskRtmpSecrets before they get here.
void RtmpTrace(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The extra CA bundle of setup.ini [service] ca_file; empty when none is set.
std::string RtmpCaFileSetting();
