#pragma once

#include <curl/curl.h>

#include <string>

// What a transfer trusts: the system's roots plus an extra CA bundle (setup.ini [service]
// ca_file), never less. Must outlive the transfer it is given to.
struct TlsTrust {
    std::string caFile;              // empty: the system roots alone
    const char* traceFunction = "";  // names the caller in the trace of an unreadable bundle
};

// Sets an easy handle to verify the certificate chain and the host name against trust. curl's
// own CA file setting would replace the system store rather than add to it, so the bundle is
// added to the store when the TLS context is made.
void UseVerifiedTls(CURL* easy, const TlsTrust& trust);
