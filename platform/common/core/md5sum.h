// MD5 digests of files.
#pragma once

#include <string>

// The 16 bytes of the file's MD5 digest into digest; 0 on success, -1 when the file cannot be
// read (digest is then zeroed).
int md5sum(const std::string& path, unsigned char digest[16]);

// The same digest as 32 lower-case hex digits; empty when the file cannot be read.
std::string md5sum(const std::string& path);
