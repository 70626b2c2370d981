/*
 * Fills an Address from numeric text and writes its fields to the log. One text feeds both local
 * and address, so after a successful set the two hold the same address.
 */
#include "netvane/Address.h"

#include "Inet.h"
#include "netvane/Logger.h"

namespace netvane {

int Address::set(unsigned char fam, const std::string& text, unsigned char plen, unsigned char scp,
                 unsigned int flg) {
    // The remaining fields change only after both conversions succeed, so a refused text leaves
    // family, prefix length, scope and flags as they were.
    if (detail::parse_inet(fam, text, local) != 0 || detail::parse_inet(fam, text, address) != 0)
        return -1;
    family = fam;
    prefixlen = plen;
    scope = scp;
    flags = flg;
    return 0;
}

void Address::printInfo() const {
    static const char* const kFlagNames[] = {
        "SECONDARY ", "NODAD ",     "OPTIMISTIC ",     "DADFAILED ",     "HOMEADDRESS ", "DEPRECATED ",
        "TENTATIVE ", "PERMANENT ", "MANAGETEMPADDR ", "NOPREFIXROUTE ", "MCAUTOJOIN ",  "STABLE_PRIVACY "};
    const char* names[12];
    // Bit i picks name i, so flags 0x81 gives SECONDARY (bit 0) and PERMANENT (bit 7); bits above
    // 11 show only in the hex value.
    for (unsigned i = 0; i < 12; ++i)
        names[i] = (flags & (1u << i)) != 0 ? kFlagNames[i] : "";

    std::string localText = detail::inet_text(family, local);
    std::string addressText = detail::inet_text(family, address);
    if (!localText.empty())
        Logger::log(2, "\t%s%s", localText.c_str(), ("/" + std::to_string(prefixlen)).c_str());
    if (!addressText.empty())
        Logger::log(2, "\t%s", addressText.c_str());
    Logger::log(2, "\tscope(%d): %s", static_cast<int>(scope), detail::scope_name(scope));
    Logger::log(2, "\tflags(0x%04x): %s%s%s%s%s%s%s%s%s%s%s%s", flags, names[0], names[1], names[2], names[3],
                names[4], names[5], names[6], names[7], names[8], names[9], names[10], names[11]);
    Logger::log(2, "\tindex: %d", index);
}

}  // namespace netvane
