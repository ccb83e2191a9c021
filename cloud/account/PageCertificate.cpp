/*
 * Gives a web page a second check when the browser refuses its certificate: the chain is verified
 * again with OpenSSL against the CA file named in the settings. TrustCaFileOn listens for the
 * page's certificate errors and asks ChainTrustedByCaFile, which answers false as soon as a step
 * fails. The deleters hold the OpenSSL objects in unique_ptr, so those early returns free them.
 */
#include "PageCertificate.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <memory>

#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
struct StackFree {
    // Frees the certificates along with the stack, so whatever is pushed must belong to the stack.
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, StoreCtxFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using StackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;

CertPtr FromQt(const QSslCertificate& cert) {
    const QByteArray der = cert.toDer();
    // d2i_X509 advances the pointer it is given, so it gets this separate one; bytes it cannot
    // parse give a null result.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return CertPtr(d2i_X509(nullptr, &p, der.size()));
}

}  // namespace

bool ChainTrustedByCaFile(const QList<QSslCertificate>& chain, const QString& host,
                          const QString& caFile) {
    // An empty host must stop here: OpenSSL treats an empty name as no name check at all.
    if (chain.isEmpty() || caFile.isEmpty() || host.isEmpty())
        return false;
    // A new store is empty, so only certificates from caFile can act as trust anchors.
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), caFile.toLocal8Bit().constData()) != 1)
        return false;
    CertPtr leaf = FromQt(chain.first());
    StackPtr untrusted(sk_X509_new_null());
    if (!leaf || !untrusted)
        return false;
    // Starts at 1 because the leaf is passed separately; these certificates only help to build the
    // path and are not trusted themselves.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        CertPtr c = FromQt(chain.at(i));
        // If the push fails, c still owns the certificate and frees it.
        if (!c || !sk_X509_push(untrusted.get(), c.get()))
            return false;
        c.release();  // the stack owns it now
    }
    // Declared last and so destroyed first, while the store, leaf and stack it refers to still
    // exist.
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    const QByteArray name = host.toUtf8();
    // Addresses and names are matched against different entries of the certificate, so each needs
    // its own call.
    const bool isAddress = !QHostAddress(host).isNull();
    if (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1
                  : X509_VERIFY_PARAM_set1_host(param, name.constData(),
                                                static_cast<size_t>(name.size())) != 1) {
        return false;
    }
    return X509_verify_cert(ctx.get()) == 1;
}

void TrustCaFileOn(QWebEnginePage* page) {
    QObject::connect(
        page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError& error) {
            const QString caFile =
                ReadProfileString(QStringLiteral("service"), QStringLiteral("ca_file"), QString(),
                                  App().settingsPath);
            // The signal hands over a const reference, while accepting and rejecting need a
            // non-const object.
            QWebEngineCertificateError answer = error;
            if (error.isOverridable() &&
                ChainTrustedByCaFile(error.certificateChain(), error.url().host(), caFile)) {
                answer.acceptCertificate();
                return;
            }
            Trace("CInfoWebDlg::CertificateError", __LINE__, "%s refused: %s\n",
                  error.url().host().toUtf8().constData(),
                  error.description().toUtf8().constData());
            answer.rejectCertificate();
        });
}
