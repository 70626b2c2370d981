#include "modem/ImeiSuffix.h"

namespace {

uint64_t mix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Maps a 32-bit value evenly onto [0, range) without a division.
uint32_t lemire_reduce(uint32_t x, uint32_t range) {
    return static_cast<uint32_t>((static_cast<uint64_t>(x) * range) >> 32);
}

}  // namespace

int imei_suffix_lemire(uint64_t imei) {
    return static_cast<int>(lemire_reduce(static_cast<uint32_t>(mix64(imei)), 0x10000u));
}
