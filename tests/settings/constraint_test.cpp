// The constraint list.
#include "settings/constraint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/settings_record.h"

using qvtest::RcInfoTest;

namespace {

// Checks the list of constraint texts in a settings record and the matching of one value against
// such a text. A fresh record holds two base entries, this one and then the next; AddConstraint
// puts new texts behind them and FreeConstraint goes back to the two. CheckConstraint needs no
// record and looks only at the text it is given.
const std::string kStatic0 =
    "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
    "*RResolution={300,600,750,1200,1200x2400}";
const std::string kStatic1 =
    "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
    "*Media={PlainPaper,InkjetPaper,GlossyPaper,SlowDryingPaper}";

using Constraint = RcInfoTest;
using ConstraintDeathTest = RcInfoTest;

// Copies the entries into strings, so that a whole list is compared by text and order in one step.
std::vector<std::string> List(const RcInfo& rc) {
    return {rc.ppszConstraint.begin(), rc.ppszConstraint.end()};
}

TEST_F(Constraint, StaticEntries) {
    EXPECT_EQ(rc_.nBaseConstraint, 2);
    EXPECT_EQ(rc_.nConstraintCount, 2);
    EXPECT_EQ(List(rc_), (std::vector<std::string>{kStatic0, kStatic1}));
}

// One text for AddConstraint and the entry it should leave behind; "added" is empty when the list
// must stay as it was. bNull passes a null pointer in place of the text.
struct AddCase {
    const char* pszWhat;
    std::string text;
    bool bNull;
    std::optional<std::string> added;
};

TEST_F(Constraint, AddConstraint) {
    // One brace, 1022 letters and one brace make 1024 characters, the longest text accepted. The
    // row with 1025 adds another closing brace, so cutting after the last brace cannot shorten it
    // to fit.
    const std::string k1024 = "{" + std::string(1022, 'a') + "}";
    const AddCase kCases[] = {
        {"single brace", "a}", false, "a}"},
        {"cut after the last brace", "X={1,2}*Y={3}tail", false, "X={1,2}*Y={3}"},
        {"no closing brace", "X={1,2", false, std::nullopt},
        {"opening brace only", "{", false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"null", "", true, std::nullopt},
        {"1024 characters", k1024, false, k1024},
        {"1025 characters", k1024 + "}", false, std::nullopt},
        {"equal to a static entry", kStatic1, false, std::nullopt},
        {"equal to a static entry after cutting", kStatic0 + "rest", false, std::nullopt},
    };
    for (const AddCase& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Each row starts from a fresh record, so an entry added by an earlier row cannot make a
        // later one a duplicate.
        rc_ = RcInfo{};
        AddConstraint(c.bNull ? nullptr : c.text.c_str(), &rc_);
        std::vector<std::string> expected = {kStatic0, kStatic1};
        if (c.added) {
            expected.push_back(*c.added);
        }
        EXPECT_EQ(List(rc_), expected);
        EXPECT_EQ(rc_.nConstraintCount, static_cast<int>(expected.size()));
        EXPECT_EQ(rc_.nBaseConstraint, 2);
    }
}

TEST_F(Constraint, AddKeepsOneOfEqualEntriesAndFreeDropsAddedOnes) {
    AddConstraint("A={1}", &rc_);
    AddConstraint("A={1}tail", &rc_);  // equal after cutting
    AddConstraint("B={2}", &rc_);
    AddConstraint("C={3}", &rc_);
    EXPECT_EQ(List(rc_), (std::vector<std::string>{kStatic0, kStatic1, "A={1}", "B={2}", "C={3}"}));
    EXPECT_EQ(rc_.nConstraintCount, 5);

    // The result is the number of entries left, not the number dropped: three go here and 2 is
    // returned. A second call finds nothing to drop and returns 2 again.
    EXPECT_EQ(FreeConstraint(&rc_), 2);
    EXPECT_EQ(rc_.nConstraintCount, 2);
    EXPECT_EQ(List(rc_), (std::vector<std::string>{kStatic0, kStatic1}));
    EXPECT_EQ(FreeConstraint(&rc_), 2);

    AddConstraint("A={1}", &rc_);  // can be added again after freeing
    EXPECT_EQ(rc_.nConstraintCount, 3);
}

// Needs a build with assertions enabled, and the expected text has the form in which glibc prints
// them.
TEST_F(ConstraintDeathTest, FreeNullRecord) {
    EXPECT_DEATH(FreeConstraint(nullptr), "Assertion `pRcInfo' failed");
}

// In the rows below, types 0 and 2 match by text and type 1 by number, with "~" for a range; other
// types never match.
struct CheckCase {
    int nType;
    const char* pszValue;
    const char* pszText;
    int nResult;
};

TEST_F(Constraint, CheckConstraint) {
    // With type 1, "8" matches "{3,7~9}" because it lies between 7 and 9, and "007" matches "{7}"
    // because both read as 7. With type 0 the same "007" fails, since the texts differ. An empty
    // value does not match even the empty entry in "{a,,b}".
    const CheckCase kCases[] = {
        {0, "A4_B", kStatic0.c_str(), 1},
        {0, "Hagaki_B", kStatic0.c_str(), 1},
        {2, "Photo_B", kStatic1.c_str(), 1},
        {0, "A4", kStatic0.c_str(), 0},    // whole entries only
        {0, "a4_b", kStatic0.c_str(), 0},  // case matters
        {0, "600", kStatic0.c_str(), 0},   // only the first brace pair counts
        {2, "PlainPaper", kStatic1.c_str(), 0},
        {0, "b", "{a,b,c}", 1},
        {0, "", "{}", 0},
        {0, "", "{a,,b}", 0},
        {1, "5", "{1~10}", 1},
        {1, "1", "{1~10}", 1},
        {1, "10", "{1~10}", 1},
        {1, "10", "{10~1}", 1},  // bounds in either order
        {1, "0", "{1~10}", 0},
        {1, "11", "{10~1}", 0},
        {1, "-5", "{-10~-1}", 1},
        {1, "7", "{3,7,9}", 1},
        {1, "8", "{3,7,9}", 0},
        {1, "8", "{3,7~9}", 1},
        {1, "007", "{7}", 1},  // numbers, not texts
        {1, "7x", "{7}", 1},
        {0, "007", "{7}", 0},
        {3, "a", "{a}", 0},  // no such type
        {-1, "a", "{a}", 0},
        {0, nullptr, "{a}", 0},
        {0, "a", nullptr, 0},
        {0, "a", "a,b", 0},  // no braces
        {0, "a", "{a,b", 0},
        {0, "a", "a}", 0},
        {0, "a", "}{a}", 0},  // '{' after the first '}'
        {0, "c", "{a,b}c", 0},
    };
    for (const CheckCase& c : kCases) {
        EXPECT_EQ(CheckConstraint(c.nType, c.pszValue, c.pszText), c.nResult)
            << c.nType << " \"" << (c.pszValue ? c.pszValue : "null") << "\" "
            << (c.pszText ? c.pszText : "null");
    }
}

}  // namespace
