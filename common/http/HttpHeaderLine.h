#pragma once

#include <cstddef>
#include <cstdint>

// What the header lines of the response being received said so far.
struct HttpHeaderState {
    long responseCode = 0;
    int64_t contentLength = -1;  // -1: none, or not a number
    bool chunked = false;
    bool hasLocation = false;
};

// Takes one header line as libcurl hands it to the header callback: not 0-terminated, its line
// end included, any bytes. A status line starts a new response (after a 1xx, or a redirect the
// library follows) and forgets the previous one's fields. True on the blank line that ends the
// final response's headers.
bool TakeHeaderLine(HttpHeaderState& state, const char* data, size_t length);
