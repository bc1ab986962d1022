// The hold key's check, shared by every front end: digits only, 1 to 8 of them, as text or as a
// number.

#include "spool_common/hold_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct TextKey {
    const char* text;
    bool taken;
};

TEST(HoldKey, TextIsOneToEightDigits) {
    // The length is given because the constructor would otherwise stop at the NUL and leave "12",
    // a valid key. The literal is split because "\04" would be read as a single octal escape.
    const std::string nul(
        "12\0"
        "4",
        4);
    const TextKey cases[] = {
        {"4711", true},
        {"0", true},
        {"00000000", true},
        {"12345678", true},
        {"", false},
        {"123456789", false},
        {"12a4", false},
        {" 4711", false},
        {"4711\n", false},
        {"-12", false},
        {"+12", false},
        {"ab;cd\"x", false},
        {"\xd9\xa1\xd9\xa2", false},  // Arabic-Indic digits
    };
    for (const TextKey& c : cases) {
        EXPECT_EQ(qvspool::IsHoldKey(c.text), c.taken) << '"' << c.text << '"';
    }
    // Kept out of the table, whose plain char pointers would lose everything after the NUL.
    EXPECT_FALSE(qvspool::IsHoldKey(nul));
}

// The upper limit follows from the digit count: 99999999 has eight digits, 100000000 nine.
TEST(HoldKey, NumbersBecomeTheirDigits) {
    EXPECT_EQ(qvspool::HoldKeyFromNumber(4711), std::optional<std::string>("4711"));
    EXPECT_EQ(qvspool::HoldKeyFromNumber(0), std::optional<std::string>("0"));
    EXPECT_EQ(qvspool::HoldKeyFromNumber(99999999), std::optional<std::string>("99999999"));
    EXPECT_EQ(qvspool::HoldKeyFromNumber(100000000), std::nullopt);
    EXPECT_EQ(qvspool::HoldKeyFromNumber(-1), std::nullopt);
    // The rule's text is fixed and must not repeat a key.
    EXPECT_EQ(qvspool::HoldKeyRule().find("4711"), std::string::npos);
    EXPECT_EQ(qvspool::HoldKeyRule(), "The hold key must be 1 to 8 digits.");
}

}  // namespace
