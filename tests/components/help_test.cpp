/*
 * Checks the help address built from the static BaseURL and DarkTheme settings. HelpSettings sets
 * both for one scope, and its destructor clears the base and goes back to light, so no case leaks
 * into another or into the theme test, which expects light at the start. The table covers both
 * themes, zero and negative contexts that give the start page without a context, and the largest
 * 64-bit context after a base that ends in a slash.
 */
#include "components/ZMPHtmlHelp.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

struct HelpSettings {
    HelpSettings(const QString& base, bool dark)
    {
        TZMPHtmlHelp::BaseURL = base;
        TZMPHtmlHelp::DarkTheme = dark;
    }
    ~HelpSettings()
    {
        TZMPHtmlHelp::BaseURL.clear();
        TZMPHtmlHelp::DarkTheme = false;
    }
};

struct AddressCase {
    const char* name;
    const char* base;
    bool dark;
    int64_t context;
    const char* expected;
};
// Names each parameter case in the test output by its name field instead of a dump of its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class HelpAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(HelpAddress, QueryCarriesContextAndTheme)
{
    const AddressCase c = GetParam();
    HelpSettings s(QString::fromUtf8(c.base), c.dark);
    EXPECT_EQ(TZMPHtmlHelp::HelpURL(c.context), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpAddress, ::testing::Values(
    AddressCase{"DarkContext", "https://help.example.test/kavoro", true, 1234, "https://help.example.test/kavoro?context=1234&theme=dark"},
    AddressCase{"LightContext", "https://help.example.test/kavoro", false, 1234, "https://help.example.test/kavoro?context=1234&theme=light"},
    AddressCase{"ZeroIsStartPage", "https://help.example.test/kavoro", false, 0, "https://help.example.test/kavoro?theme=light"},
    AddressCase{"NegativeIsStartPage", "https://help.example.test/kavoro", true, -5, "https://help.example.test/kavoro?theme=dark"},
    AddressCase{"LargestContext", "https://help.example.test/", false, 9223372036854775807LL,
                "https://help.example.test/?context=9223372036854775807&theme=light"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelpTheme, NameFollowsFlagAndStartsLight)
{
    EXPECT_FALSE(TZMPHtmlHelp::DarkTheme);
    EXPECT_EQ(TZMPHtmlHelp::ThemeName(), "light");
    HelpSettings s("x", true);
    EXPECT_EQ(TZMPHtmlHelp::ThemeName(), "dark");
}

// Finalize empties BaseURL; the test does not restore the base because it ends empty anyway.
TEST(HelpFinalize, ClearsTheBaseAddress)
{
    TZMPHtmlHelp::BaseURL = "https://help.example.test";
    TZMPHtmlHelp::Finalize();
    EXPECT_TRUE(TZMPHtmlHelp::BaseURL.isEmpty());
}

} // namespace
