#include "certificate.hpp"

#include <mutex>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/rand.h>

#include "openssl_init.hpp"

namespace rtc::impl {

std::string sha256Fingerprint(X509* x509) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(x509, EVP_sha256(), digest, &length))
        throw std::runtime_error("X509_digest failed");
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            text += ':';
        // High four bits first: byte 0xAB gives "AB". The 32 bytes of SHA-256 become 64 digits and
        // 31 colons, 95 characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Takes over both pointers; the destructor frees them, so the caller must not.
Certificate::Certificate(X509* x509, EVP_PKEY* key)
    : x509_(x509), key_(key), fingerprint_(sha256Fingerprint(x509)) {}

Certificate::~Certificate() {
    X509_free(x509_);
    EVP_PKEY_free(key_);
}

std::shared_ptr<Certificate> Certificate::selfSigned() {
    static std::mutex mutex;
    static std::shared_ptr<Certificate> made;
    std::lock_guard<std::mutex> lock(mutex);
    if (made)
        return made;

    initOpenSsl();
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    if (!key)
        throw std::runtime_error("EC key generation failed");
    X509* x509 = X509_new();
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x509));
    BN_free(bn);
    X509_set_version(x509, 2);
    X509_gmtime_adj(X509_getm_notBefore(x509), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(x509), 365L * 86400L);
    X509_set_pubkey(x509, key);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("rtc"), -1,
                               -1, 0);
    X509_set_issuer_name(x509, name);
    if (!X509_sign(x509, key, EVP_sha256())) {
        X509_free(x509);
        EVP_PKEY_free(key);
        throw std::runtime_error("certificate signing failed");
    }
    made = std::make_shared<Certificate>(x509, key);
    return made;
}

}  // namespace rtc::impl
