/*
 * Makes a libcurl transfer check its peer against OpenSSL's default roots plus an optional extra
 * bundle. UseVerifiedTls just sets options; libcurl calls OnSslContext later, when it creates a
 * TLS context, and there the store is filled through the TlsTrust pointer.
 */
#include "http/VerifiedTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "settings/Settings.h"

namespace {

CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
    const auto* trust = static_cast<const TlsTrust*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // Without a store no chain could be checked, so an error is returned and the connection fails.
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    X509_STORE_set_default_paths(store);
    if (!trust->caFile.empty() &&
        X509_STORE_load_locations(store, trust->caFile.c_str(), nullptr) != 1)
        Trace(trust->traceFunction, __LINE__,
              "ca_file %s can't be read; only the system store is trusted\n",
              trust->caFile.c_str());
    // Failed loads leave entries in OpenSSL's error queue for this thread, which could be mistaken
    // for errors of the handshake that follows.
    ERR_clear_error();
    return CURLE_OK;
}

}  // namespace

void UseVerifiedTls(CURL* easy, const TlsTrust& trust) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    // Zero turns off libcurl's cached CA store, so additions made by the callback don't depend on
    // a store shared between handles.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<TlsTrust*>(&trust));
}
