/*
 * Makes a P-256 key and a certificate signed with it, in memory, then writes each to its own PEM
 * file. The exported function fills in the certificate step by step and leaves two jobs to local
 * helpers: adding an extension from its text form, and opening, writing and closing a file. Smart
 * pointers own the OpenSSL objects, so an early error return frees them.
 */
#include "support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace qvtest {

namespace {
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

bool addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate here, because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    // X509_add_ext stores a copy, so `ext` still frees its own object.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool writePem(const std::string& path, const std::function<int(FILE*)>& write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = write(f) == 1;
    // The file is closed even after a failed write, and a failed close counts too, since buffered
    // data may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}
}  // namespace

bool writeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                                const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
                                std::string& error) {
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert) return error = "cannot make a key", false;
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting a minute back lets a slightly slower clock accept it at once.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const std::string cn = dnsNames.empty() ? (ipAddresses.empty() ? "qorvex test" : ipAddresses.front()) : dnsNames.front();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    std::string san;
    // Names {"a", "b"} become "DNS:a,DNS:b"; with both lists empty the extension is left out.
    for (const auto& d : dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& ip : ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if ((!san.empty() && !addExtension(cert.get(), NID_subject_alt_name, san)) ||
        !addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE"))
        return error = "cannot add the certificate's extensions", false;
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return error = "cannot sign the certificate", false;
    if (!writePem(certFile, [&](FILE* f) { return PEM_write_X509(f, cert.get()); }) ||
        !writePem(keyFile, [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }))
        return error = "cannot write " + certFile + " or " + keyFile, false;
    return true;
}

}  // namespace qvtest
