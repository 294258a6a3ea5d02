/*
 * Checks the dialog's arithmetic with plain numbers and no window: slider scales, percentages,
 * number parsing, tab hits and the placement of the dialog and its controls. The tests share no
 * state and can run in any order. The expected values are literals worked out for fixed sizes, so
 * a changed margin or track length needs new numbers here.
 */
#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "ui/model/controls_math.h"

namespace {

// The Depth and Size rows fit a scale that runs one to one up to position 100 and steeper after
// it. Depth covers 900 in the last 40 pixels, so position 120 is 100 + 20 * 22.5 = 550; Size
// covers 150 there, so it is 100 + 20 * 3.75 = 175.
TEST(SliderScales, PositionsAndValues) {
    struct Case {
        SliderScale scale;
        int32_t track, position, value;
    };
    const Case cases[] = {
        {SliderScale::Linear, 100, 0, 0},   {SliderScale::Linear, 100, 37, 37}, {SliderScale::Linear, 100, 100, 100},
        {SliderScale::Depth, 140, 100, 100}, {SliderScale::Depth, 140, 120, 550}, {SliderScale::Depth, 140, 140, 1000},
        {SliderScale::Size, 140, 50, 50},    {SliderScale::Size, 140, 120, 175},  {SliderScale::Size, 140, 140, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.scale) << " " << c.position);
        EXPECT_EQ(SliderValueOfPosition(c.scale, c.track, c.position), c.value);
        EXPECT_EQ(SliderPositionOfValue(c.scale, c.track, c.value), c.position);
    }
    EXPECT_EQ(SliderMaxValue(SliderScale::Linear, 100), 100);
    EXPECT_EQ(SliderMaxValue(SliderScale::Depth, 140), 1000);
    EXPECT_EQ(SliderMaxValue(SliderScale::Size, 140), 250);
    // Every value maps to a position on the track, and back to a value of the range.
    for (SliderScale s : {SliderScale::Depth, SliderScale::Size})
        for (int32_t v = 0; v <= SliderMaxValue(s, 140); ++v) {
            // An exact round trip cannot be asked for here: 1001 depths share 141 positions, so
            // only the ranges are checked.
            int32_t p = SliderPositionOfValue(s, 140, v);
            ASSERT_TRUE(p >= 0 && p <= 140) << v;
            ASSERT_LE(SliderValueOfPosition(s, 140, p), SliderMaxValue(s, 140));
        }
    EXPECT_EQ(ClampSliderValue(SliderScale::Linear, 100, 150), 100);
    EXPECT_EQ(ClampSliderValue(SliderScale::Depth, 140, -4), 0);
    EXPECT_EQ(ClampSliderValue(SliderScale::Size, 140, 251), 250);
}

// The loop goes from percent to byte and back, since 256 bytes cannot all survive 101 percentages.
// 50 percent is 127.5 and rounds up to 128, which still reads as 50.
TEST(Percents, EveryByteSurvivesTheRoundTrip) {
    EXPECT_EQ(PercentOfByte(255), 100);
    EXPECT_EQ(ByteOfPercent(100), 255);
    EXPECT_EQ(PercentOfByte(0), 0);
    EXPECT_EQ(ByteOfPercent(50), 128);
    for (int32_t p = 0; p <= 100; ++p) EXPECT_EQ(PercentOfByte(ByteOfPercent(p)), p) << p;
}

// Blanks around the number are accepted, blanks inside it are not. 1234567890 is refused although
// it would fit in an int32_t, while nine digits pass.
TEST(NumberFields, OnlyUnsignedNumbersCount) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {{"0", true, 0},   {"150", true, 150},  {" 42 ", true, 42},    {"3000", true, 3000},
                          {"", false, 0},   {"-5", false, 0},    {"12a", false, 0},     {"abc", false, 0},
                          {"1 2", false, 0}, {"1234567890", false, 0}, {"999999999", true, 999999999}};
    for (const Case& c : cases) {
        int32_t v = -1;
        EXPECT_EQ(ParseUnsignedNumber(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The first tab starts at 4 and each one is its text width plus 34 wide: 4 + 20 + 34 = 58. A right
// end belongs to the next tab, and y = 15 is already below the strip.
TEST(TabStrip, ClicksFindTheTabWhoseRightEndLiesBeyond) {
    const int32_t widths[kTabCount] = {20, 50, 52};  // tabs end at 58, 142, 228
    struct Case {
        int32_t x, y;
        int tab;
    };
    const Case cases[] = {{4, 0, 0},    {57, 14, 0},  {58, 5, 1},  {141, 5, 1}, {142, 5, 2},
                          {227, 5, 2},  {228, 5, -1}, {3, 5, -1},  {30, 15, -1}};
    for (const Case& c : cases) EXPECT_EQ(TabAtPoint(widths, c.x, c.y), c.tab) << c.x << "," << c.y;
}

TEST(DialogPlacement, CentredAThirdDownAndOnTheScreen) {
    // caption button 18: the frame moves 18 - 6 = 12 pixels left of centre
    Point32 p = DialogPosition({0, 0, 1024, 768}, 1024, 768, 640, 480, 18);
    EXPECT_EQ(p.x, 192 - 12);
    EXPECT_EQ(p.y, 96);
    // an owner smaller than the dialog: its corner, then kept on the screen
    p = DialogPosition({900, 700, 910, 710}, 1024, 768, 640, 480, 18);
    EXPECT_EQ(p.x, 1024 - 640);
    EXPECT_EQ(p.y, 768 - 480);
    // a dialog larger than the screen starts at its corner
    p = DialogPosition({0, 0, 800, 600}, 800, 600, 900, 700, 18);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);

    int32_t w = 0, h = 0;
    // 640 by 480 is the minimum; larger sizes stay as they are.
    RaiseDialogSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    w = 900, h = 700;
    RaiseDialogSize(&w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 700);
}

TEST(DialogPlacement, LayoutOfTheViewAndTheBottomRow) {
    DialogLayout l = LayoutForClientSize(900, 700);
    EXPECT_EQ(l.viewX, 250);
    EXPECT_EQ(l.viewY, 96);
    EXPECT_EQ(l.viewWidth, 648);
    EXPECT_EQ(l.viewHeight, 572);
    // Both flags start as false, so a control missing from the row fails the test just as a
    // misplaced one does.
    bool sawOk = false, sawZoom = false;
    for (const auto& place : l.bottom) {
        if (place.id == 1) sawOk = place.x == 526 && place.y == 676;
        if (place.id == IDC_ZOOM_LABEL) sawZoom = place.x == 328 && place.y == 680;
    }
    EXPECT_TRUE(sawOk);
    EXPECT_TRUE(sawZoom);
}

}  // namespace
