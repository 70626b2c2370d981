/*
 * Checks parseRelayPath() against a table of expected names and against a regular expression
 * applied to the same paths. The double check catches a mistake in the table as well as one in the
 * parser. A path that does not fit gives two empty names, never just one. A separate test feeds it
 * names of a megabyte each.
 */
#include "RelayPath.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(RelayPath, NamesFromThePathGrammar) {
    struct Case {
        std::optional<std::string> path;
        const char* name;
        const char* partner;
    };
    // The first group is greedy, so the split falls at the last "&partnerName=" that leaves both
    // names non-empty. In "name=A&partnerName=B&partnerName=" nothing follows the last one, so the
    // first one splits and the partner is "B&partnerName=".
    const Case cases[] = {
        {"/connect?name=A7&partnerName=GSA7", "A7", "GSA7"},
        {"/connect?name=GSA7&partnerName=A7", "GSA7", "A7"},
        {"/connect?name=A&partnerName=B&x=1", "A", "B&x=1"},
        {"/connect?name=A&partnerName=B&partnerName=C", "A&partnerName=B", "C"},
        {"/connect?name=A&partnerName=B&partnerName=", "A", "B&partnerName="},
        {"/connect?name=&partnerName=&partnerName=B", "&partnerName=", "B"},
        {"/connect?partnerName=B&name=A", "", ""},
        {"/connect?name=A", "", ""},
        {"/connect?name=&partnerName=B", "", ""},
        {"/connect?name=A&partnerName=", "", ""},
        {"/connect?name=A B&partnerName=C", "", ""},
        {"/connect?name=A&partnerName=C\n", "", ""},
        {"/other?name=A&partnerName=B", "", ""},
        {"x/connect?name=A&partnerName=B", "", ""},
        {"", "", ""},
        {std::nullopt, "", ""},
    };
    const std::regex grammar("^/connect\\?name=(\\S+)&partnerName=(\\S+)$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("<none>"));
        RelayPath r = parseRelayPath(c.path);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.partnerName, c.partner);
        // The same answer as the regular expression that defines the grammar.
        std::smatch m;
        // A missing path is tested first, because dereferencing an empty optional is undefined.
        if (c.path && std::regex_match(*c.path, m, grammar)) {
            EXPECT_EQ(m[1].str(), r.name);
            EXPECT_EQ(m[2].str(), r.partnerName);
        } else {
            EXPECT_TRUE(r.name.empty() && r.partnerName.empty());
        }
    }
}

// Each name has 1048576 characters. The regular expression is left out here, since implementations
// that recurse per character can exhaust the stack on such input.
TEST(RelayPath, LongPathsCostNoRecursion) {
    std::string path =
        "/connect?name=" + std::string(1 << 20, 'a') + "&partnerName=" + std::string(1 << 20, 'b');
    RelayPath r = parseRelayPath(path);
    EXPECT_EQ(r.name.size(), 1u << 20);
    EXPECT_EQ(r.partnerName.size(), 1u << 20);
}

}  // namespace
