#pragma once

#include <string>
#include <string_view>

// Whether the value of a query or form member may appear in trace.txt. Only a short list of
// harmless keys qualifies: any other value may carry a secret or personal data (tokens,
// passwords, cloud codes, signatures, settings files, e-mail addresses, device names,
// positions), and a key added later is hidden until someone decides it is harmless.
bool IsTraceableKey(std::string_view key);

// `text` with the value of every key=value member whose key is not traceable replaced by "***".
// A member starts the text or follows one of "?&; \t"; its value runs to the first of
// `valueEnds` (a URL's "&#" and white space, plus "/" where a stream name follows).
std::string MaskUntraceableValues(std::string_view text, std::string_view valueEnds);
