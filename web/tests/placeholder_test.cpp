/*
 * Checks the exact SVG text made for a message, and that a Result gives out its value or its error
 * but throws when asked for the side it does not hold.
 */
#include <gtest/gtest.h>

#include "Result.h"
#include "SvgPlaceholder.h"

namespace {

TEST(SvgPlaceholder, LayoutWithTheMessageEscaped) {
    EXPECT_EQ(svg_placeholder("no <frame> & \"no\" 'shot'"),
              "\n\t\t<svg width=\"400\" height=\"300\" xmlns=\"http://www.w3.org/2000/svg\">"
              "\n\t\t\t<rect width=\"100%\" height=\"100%\" fill=\"#ccc\"/>"
              "\n\t\t\t<text x=\"50%\" y=\"50%\" text-anchor=\"middle\" dy=\".3em\" font-family=\"Arial\" "
              "font-size=\"16\">no &lt;frame&gt; &amp; &quot;no&quot; &apos;shot&apos;"
              "\n\t\t\t</text>\n\t\t</svg>");
}

TEST(Result, EachSideThrowsWhenAskedForTheOther) {
    // The ok value is false on purpose: is_ok tells that a value is held, not that the value is
    // true.
    const Result ok = Result::ok(false), err = Result::err("Couldn't connect to host");
    EXPECT_TRUE(ok.is_ok());
    EXPECT_FALSE(ok.unwrap());
    EXPECT_EQ(err.unwrap_err(), "Couldn't connect to host");
    try {
        err.unwrap();
        // Reached only if unwrap did not throw; FAIL records the failure and returns from the
        // test.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Called unwrap on Err result");
    }
    try {
        ok.unwrap_err();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Called unwrap_err on Ok result");
    }
}

}  // namespace
