/*
 * Pins down the text that describes a job's settings: a fixed ten-character start followed by
 * hexadecimal fields for media, quality, paper, colour, duplex and slot. Most tests begin with a
 * plain job, change one setting and compare the whole string, so a change that leaks into a
 * neighbouring field shows too. The last two tests cover the hex formatting and the copy into a
 * buffer of limited size.
 */
#include "output/job_setting_log.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The defaults describe the plain job, so a test names just the settings it changes. Changing a
// default here changes the expected text in most tests below.
struct Settings {
    std::int16_t mediaType = 0;
    std::int16_t resolution = 1;
    std::int16_t paperCode = 9;
    std::int16_t borderless = 0;
    std::int16_t colorMode = 0;
    std::int16_t duplex = 0;
    std::int16_t inputSlot = 0;
};

std::string Log(const Settings& s) {
    FilterJob job{};
    job.mediaType = s.mediaType;
    job.resolution = s.resolution;
    job.paperCode = s.paperCode;
    job.colorMode = s.colorMode;
    job.duplex = s.duplex;
    job.inputSlot = s.inputSlot;
    // Borderless is handed over beside the job and is not copied into it.
    return BuildJobSettingLog(&job, s.borderless);
}

// Fields of the log in order: identification, media, quality, paper, colour, duplex, slot.
std::string Fields(const char* media, const char* quality, const char* paper, const char* colour,
                   const char* duplex, const char* slot) {
    // With no field left out the length is 10 + 8 + 5 * 4 = 38 characters.
    return std::string("I000403611") + media + quality + paper + colour + duplex + slot;
}

TEST(JobSettingLogTest, PlainJob) {
    const std::string log = Log({});
    EXPECT_EQ(log, Fields("00000001", "0002", "0009", "0001", "0000", "0007"));
    EXPECT_EQ(log.size(), 38u);
}

TEST(JobSettingLogTest, GlossyFineBorderlessA4ColourLongEdgeTray1) {
    // Paper code 9 gives 0112 here and not 0009, because borderless is on.
    EXPECT_EQ(Log({.mediaType = 12,
                   .resolution = 2,
                   .paperCode = 9,
                   .borderless = 1,
                   .colorMode = 1,
                   .duplex = 2,
                   .inputSlot = 1}),
              Fields("00000107", "0003", "0112", "0002", "0100", "0001"));
}

TEST(JobSettingLogTest, MediaField) {
    // The field comes from a table, not from the number itself: 12 gives 00000107. Types 0, 20, 25
    // and -1 lie outside the table and get 00000001, the same as types 2 and 4.
    const struct {
        std::int16_t mediaType;
        const char* field;
    } kCases[] = {
        {1, "00000004"},  {2, "00000001"},  {3, "00000002"},  {4, "00000001"},  {5, "00000009"},
        {6, "00000005"},  {7, "00000006"},  {8, "00000008"},  {9, "00000007"},  {10, "0000000A"},
        {11, "0000000B"}, {12, "00000107"}, {13, "00000105"}, {14, "00000118"}, {15, "00000111"},
        {16, "0000011B"}, {17, "00000117"}, {18, "00000110"}, {19, "0000011A"}, {0, "00000001"},
        {20, "00000001"}, {25, "00000001"}, {-1, "00000001"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Log({.mediaType = c.mediaType}),
                  Fields(c.field, "0002", "0009", "0001", "0000", "0007"))
            << c.mediaType;
    }
}

// An unknown resolution or duplex value drops its field without any filler, so the fields behind
// it move four characters to the left. With both dropped, 38 characters become 30. A reader of the
// log cannot rely on fixed positions after the media field.
TEST(JobSettingLogTest, QualityAndDuplexFieldsMayBeLeftOut) {
    const struct {
        std::int16_t resolution;
        const char* field;
    } kQuality[] = {{0, "0001"}, {1, "0002"}, {2, "0003"}, {3, "0004"}, {4, ""}, {5, ""}, {-1, ""}};
    for (const auto& c : kQuality) {
        EXPECT_EQ(Log({.resolution = c.resolution}),
                  Fields("00000001", c.field, "0009", "0001", "0000", "0007"))
            << c.resolution;
    }
    const struct {
        std::int16_t duplex;
        const char* field;
    } kDuplex[] = {{0, "0000"}, {1, "0102"}, {2, "0100"}, {3, ""}, {-1, ""}};
    for (const auto& c : kDuplex) {
        EXPECT_EQ(Log({.duplex = c.duplex}),
                  Fields("00000001", "0002", "0009", "0001", c.field, "0007"))
            << c.duplex;
    }
    const std::string shortest = Log({.resolution = 5, .duplex = 3});
    EXPECT_EQ(shortest,
              "I000403611"
              "00000001"
              "0009"
              "0001"
              "0007");
    EXPECT_EQ(shortest.size(), 30u);
}

TEST(JobSettingLogTest, PaperField) {
    // Borderless sizes have codes of their own, and several share 0113. With borders, some codes
    // are replaced and the others are printed as their own number in hex, such as 20 as 0014 and
    // 306 as 0132. Codes 13 and 34 change places: 13 gives 0022, which is 34, and 34 gives 000D.
    // The last case shows that a borderless value of 7 counts as on.
    const struct {
        std::int16_t paperCode;
        std::int16_t borderless;
        const char* field;
    } kCases[] = {
        {9, 1, "0112"},   {43, 1, "0115"},  {70, 1, "0114"}, {265, 1, "0118"}, {266, 1, "0119"},
        {272, 1, "0116"}, {273, 1, "0117"}, {1, 1, "0113"},  {8, 1, "0113"},   {3, 1, "0113"},
        {13, 1, "0113"},  {34, 1, "0113"},  {13, 0, "0022"}, {34, 0, "000D"},  {69, 0, "0058"},
        {74, 0, "010E"},  {75, 0, "010D"},  {77, 0, "010C"}, {78, 0, "0135"},  {79, 0, "0136"},
        {80, 0, "004A"},  {295, 0, "0105"}, {9, 0, "0009"},  {1, 0, "0001"},   {20, 0, "0014"},
        {306, 0, "0132"}, {43, 0, "002B"},  {9, 7, "0112"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Log({.paperCode = c.paperCode, .borderless = c.borderless}),
                  Fields("00000001", "0002", c.field, "0001", "0000", "0007"))
            << c.paperCode << " borderless " << c.borderless;
    }
}

TEST(JobSettingLogTest, ColourField) {
    // Just 0 means grey. Any other value tried here, even -1, gives the colour field 0002.
    const struct {
        std::int16_t colorMode;
        const char* field;
    } kCases[] = {{0, "0001"}, {1, "0002"}, {2, "0002"}, {-1, "0002"}};
    for (const auto& c : kCases) {
        EXPECT_EQ(Log({.colorMode = c.colorMode}),
                  Fields("00000001", "0002", "0009", c.field, "0000", "0007"))
            << c.colorMode;
    }
}

TEST(JobSettingLogTest, SlotField) {
    // Slots 1 to 7 have codes that follow no order, and values outside that range fall back to
    // 0007. Unlike quality and duplex, this field is not left out for an unknown value.
    const struct {
        std::int16_t inputSlot;
        const char* field;
    } kCases[] = {{1, "0001"}, {2, "0002"}, {3, "0100"}, {4, "0101"}, {5, "010E"}, {6, "0102"},
                  {7, "0004"}, {0, "0007"}, {8, "0007"}, {9, "0007"}, {-2, "0007"}};
    for (const auto& c : kCases) {
        EXPECT_EQ(Log({.inputSlot = c.inputSlot}),
                  Fields("00000001", "0002", "0009", "0001", "0000", c.field))
            << c.inputSlot;
    }
}

TEST(JobSettingLogTest, HexFieldPadsAndUsesUppercase) {
    EXPECT_EQ(HexField(0, 4), "0000");
    // Short values are filled with zeros on the left, and digits above the width are cut from the
    // left.
    EXPECT_EQ(HexField(0xABC, 4), "0ABC");
    EXPECT_EQ(HexField(0xFFFF, 4), "FFFF");
    EXPECT_EQ(HexField(0x1FFFE, 4), "FFFE");  // a 4-digit field holds 16 bits
    EXPECT_EQ(HexField(0x11B, 8), "0000011B");
    EXPECT_EQ(HexField(0xDEADBEEF, 8), "DEADBEEF");
}

TEST(JobSettingLogTest, GetCopiesIntoABoundedBuffer) {
    FilterJob job{};
    job.paperCode = 9;
    job.resolution = 1;
    const std::string log = BuildJobSettingLog(&job, 0);

    // Exactly as long as the text, with no room for a terminating zero. The copy must therefore be
    // read by its length, as below.
    std::array<char, 38> exact{};
    EXPECT_EQ(GetJobSettingLog(&job, 0, exact.data(), exact.size()), 38u);
    EXPECT_EQ(std::string(exact.data(), exact.size()), log);

    // A short bound gets the first bytes; the full length is still returned.
    std::array<char, 10> small{};
    // A returned length above the buffer size tells the caller that the text was cut.
    EXPECT_EQ(GetJobSettingLog(&job, 0, small.data(), small.size()), 38u);
    EXPECT_EQ(std::string(small.data(), small.size()), "I000403611");

    // After a shorter text the rest of the buffer is zero.
    job.resolution = 5;
    job.duplex = 3;
    std::array<char, 38> longer;
    // Filled with x so that the zeros found behind the text must come from the call and not from
    // the array.
    longer.fill('x');
    EXPECT_EQ(GetJobSettingLog(&job, 0, longer.data(), longer.size()), 30u);
    EXPECT_EQ(std::string(longer.data(), 30), BuildJobSettingLog(&job, 0));
    for (std::size_t i = 30; i < longer.size(); ++i) {
        EXPECT_EQ(longer[i], '\0') << i;
    }
}

}  // namespace
