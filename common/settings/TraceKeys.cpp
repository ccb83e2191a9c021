/*
 * Hides private values in query or form text before it is traced. MaskUntraceableValues() walks
 * the text once, asks IsTraceableKey() about the key of each key=value member, and copies either
 * the key with a mask or the original characters.
 */
#include "settings/TraceKeys.h"

#include <array>

namespace {

// Only a is folded to lower case, so b must be lower case already, as the kHarmless entries are.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsTraceableKey(std::string_view key) {
    static constexpr std::array<std::string_view, 15> kHarmless = {
        "psn",           "direction",      "filename", "app_ver", "mobile_lang",
        "lang",          "mobile_os_type", "mode",     "video",   "audio",
        "time_interval", "share_gps",      "expires",  "bytes",   "size",
    };
    for (std::string_view k : kHarmless)
        if (SameNoCase(key, k))
            return true;
    return false;
}

std::string MaskUntraceableValues(std::string_view text, std::string_view valueEnds) {
    // Key characters stop at what can't be part of a key, so "X-Amz-Signature" or "a.b" count
    // as keys too (a list of key characters would let their values through).
    constexpr std::string_view kKeyEnds = "=&#?;/ \t\r\n";
    constexpr std::string_view kMemberStarts = "?&; \t";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const bool memberStart =
            i == 0 || kMemberStarts.find(text[i - 1]) != std::string_view::npos;
        if (memberStart) {
            size_t j = i;
            while (j < text.size() && kKeyEnds.find(text[j]) == std::string_view::npos)
                ++j;
            // With valueEnds "&#", "mode=1&token=ab" becomes "mode=1&token=***".
            if (j > i && j < text.size() && text[j] == '=' &&
                !IsTraceableKey(text.substr(i, j - i))) {
                out.append(text.substr(i, j - i + 1));
                out += "***";
                size_t k = j + 1;
                while (k < text.size() && valueEnds.find(text[k]) == std::string_view::npos)
                    ++k;
                // Resumes on the ending character itself, which the next pass copies, so
                // separators survive.
                i = k;
                continue;
            }
            out.append(text.substr(i, j - i));
            // No key starts here, as with the second '&' of "&&"; copying one character keeps the
            // loop moving.
            if (j == i) {
                out += text[i];
                ++j;
            }
            i = j;
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}
