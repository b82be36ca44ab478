// The text of --keys as the key waits see it: characters as written (UTF-8
// for code page 437), named keys in any case, extended keys as 0 and their
// scan code, and every text that names no key refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_setup.h"

namespace {

class KeysText : public ::testing::Test {
protected:
    void SetUp() override
    {
        setHeadless(true);
        resetConsole();
    }
};

TEST_F(KeysText, NamesAndCharactersBecomeTheBytesWaitKeyGives)
{
    struct Case {
        const char* text;
        std::vector<int> bytes;
    } cases[] = {
        {"a1 {enter}", {'a', '1', ' ', 13}},
        {"{Esc}{bs}{TAB}{ctrl-c}", {27, 8, 9, 3}},
        {"{F1}{f9}{F10}{F11}{F12}", {0, 59, 0, 67, 0, 68, 0, 133, 0, 134}},
        {"{UP}{down}{Left}{RIGHT}{home}{END}", {0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 79}},
        {"{PgUp}{PGDN}{ins}{DEL}", {0, 73, 0, 81, 0, 82, 0, 83}},
        {"{{x}", {'{', 'x', '}'}},
        {"\xc3\xa9\xe2\x96\x91\xcf\x80", {130, 176, 227}}, // é, ░ and π in UTF-8
        {"\t", {9}},                                        // a control character is itself
        {"{SWAP}y", {'y'}},                                 // the swap never reaches the program
    };
    for (const Case& c : cases) {
        resetConsole();
        ASSERT_TRUE(queueKeys(c.text)) << c.text;
        std::vector<int> got;
        for (size_t i = 0; i < c.bytes.size(); i++) got.push_back(waitKey());
        EXPECT_EQ(got, c.bytes) << c.text;
    }
}

TEST_F(KeysText, RefusesTextThatNamesNoKey)
{
    const char* refused[] = {
        "{NOPE}",     "{F0}",    "{F11",      "{F13}", "{F01}", "{}",
        "a{ENTER",    "\xff",    "\xc3",      // a byte UTF-8 has not, a sequence cut short
        "\xc1\x81",   // an overlong 'A'
        "\xe2\x82\xac", // the euro sign: no byte of code page 437
    };
    for (const char* text : refused) {
        resetConsole();
        EXPECT_FALSE(queueKeys(text)) << text;
    }
}

} // namespace
