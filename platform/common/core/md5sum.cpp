#include "core/md5sum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Feeds the whole file to the digest; false on any open or read error (a directory included).
bool digest_file(int fd, EVP_MD_CTX* ctx) {
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (EVP_DigestUpdate(ctx, chunk, static_cast<size_t>(n)) != 1)
            return false;
    }
}

}  // namespace

int md5sum(const std::string& path, unsigned char digest[16]) {
    std::memset(digest, 0, 16);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1 &&
                    digest_file(fd, ctx.get()) && EVP_DigestFinal_ex(ctx.get(), out, &len) == 1 && len == 16;
    ::close(fd);
    if (!ok)
        return -1;
    std::memcpy(digest, out, 16);
    return 0;
}

std::string md5sum(const std::string& path) {
    unsigned char digest[16];
    if (md5sum(path, digest) < 0)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}
