// Header lines of an HTTP response as libcurl hands them to the request engine's header
// callback (the server's bytes). The input is cut after every '\n'; each line is passed in a
// buffer of its own exact size, as the library's are not 0-terminated. What the lines leave
// must be consistent: a status line forgets the previous response, a plain Content-Length is
// taken as it is, and only a blank line ends the headers, not after a 1xx or a followed redirect.
#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "FuzzCommon.h"
#include "http/HttpHeaderLine.h"

namespace {

// "Content-Length: <1 to 18 digits>\r\n" (any case): the value, else -2.
int64_t PlainContentLength(std::string_view line) {
    constexpr size_t kName = 16;  // "content-length: "
    if (line.size() < kName + 3 || strncasecmp(line.data(), "content-length: ", kName) != 0 ||
        line.substr(line.size() - 2) != "\r\n")
        return -2;
    const std::string_view digits = line.substr(kName, line.size() - kName - 2);
    if (digits.size() > 18)
        return -2;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -2;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Whether a blank line after these fields ends the headers: not after an interim 1xx response,
// nor after a redirect that the library follows.
bool BlankLineEnds(const HttpHeaderState& s) {
    const long c = s.responseCode;
    const bool redirect = c == 301 || c == 302 || c == 303 || c == 307 || c == 308;
    return !(c >= 100 && c < 200) && !(redirect && s.hasLocation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    HttpHeaderState state;
    size_t pos = 0;
    while (pos < size) {
        const size_t nl = input.find('\n', pos);
        const size_t end = nl == std::string_view::npos ? size : nl + 1;
        const std::string_view line = input.substr(pos, end - pos);
        pos = end;

        std::unique_ptr<char[]> exact(new char[line.size()]);
        std::memcpy(exact.get(), line.data(), line.size());
        const HttpHeaderState before = state;
        const bool done = TakeHeaderLine(state, exact.get(), line.size());

        if (state.contentLength < -1)
            __builtin_trap();
        const bool status = line.size() >= 5 && strncasecmp(line.data(), "HTTP/", 5) == 0;
        if (status && (state.contentLength != -1 || state.chunked || state.hasLocation))
            __builtin_trap();
        const bool blank = line.size() <= 2 && (line.empty() || line[0] == '\r' || line[0] == '\n');
        if (done != (blank && BlankLineEnds(before)))
            __builtin_trap();
        if (done) {
            state = HttpHeaderState();  // the engine takes the body now; start over
            continue;
        }
        const int64_t plain = PlainContentLength(line);
        if (plain >= 0 && state.contentLength != plain)
            __builtin_trap();
    }
    return 0;
}
