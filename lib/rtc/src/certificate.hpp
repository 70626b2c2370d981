// The process's self-signed ECDSA certificate (DTLS and the TLS WebSocket server) and fingerprints.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace rtc::impl {

class Certificate {
  public:
    // Made once per process, on first use (P-256 key, valid for a year from a day ago).
    static std::shared_ptr<Certificate> selfSigned();
    ~Certificate();

    X509* x509() const { return x509_; }
    EVP_PKEY* key() const { return key_; }
    // "AB:CD:..." SHA-256 of the DER form.
    const std::string& fingerprint() const { return fingerprint_; }

    Certificate(X509* x509, EVP_PKEY* key);

  private:
    X509* x509_;
    EVP_PKEY* key_;
    std::string fingerprint_;
};

std::string sha256Fingerprint(X509* x509);

}  // namespace rtc::impl
