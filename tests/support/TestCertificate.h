#pragma once
#include <string>
#include <vector>

namespace qvtest {

// A self-signed certificate and its private key (PEM files), made with OpenSSL for a TLS test: valid for
// the names and IP addresses given, for a day. False with `error` set when OpenSSL refuses.
bool writeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                                const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
                                std::string& error);

}  // namespace qvtest
