// The arithmetic of the dialog and its controls, free of windows so that both builds compile
// and test it: slider scales, percentages, the tab strip's geometry, the dialog's placement
// and layout, and the number fields.
#pragma once

#include <cstdint>

// ---- slider ---------------------------------------------------------------------------------
// Linear 0..100; depth and size are linear up to 100 and compressed above it, so that a
// 140-pixel track reaches 1000 or 250.
enum class SliderScale { Linear, Depth, Size };
int32_t SliderPositionOfValue(SliderScale scale, int32_t trackWidth, int32_t value);
int32_t SliderValueOfPosition(SliderScale scale, int32_t trackWidth, int32_t position);
inline int32_t SliderMaxValue(SliderScale scale, int32_t trackWidth) {
    return SliderValueOfPosition(scale, trackWidth, trackWidth);
}
// A value from the dialog, the mouse or the number field, clamped to the slider's range.
int32_t ClampSliderValue(SliderScale scale, int32_t trackWidth, int32_t value);

// Bytes shown as percent: 255 is 100 %, and a percent stored back gives the byte it came from.
inline int32_t PercentOfByte(int32_t b) { return (b * 100 + 128) / 255; }
inline int32_t ByteOfPercent(int32_t p) { return (p * 51 + 10) / 20; }

// A number field's text as an unsigned number (digits only, at most 9 of them, surrounding
// blanks allowed); false for anything else, which the field then ignores.
bool ParseUnsignedNumber(const char* text, int32_t* value);

// ---- tab strip ------------------------------------------------------------------------------
constexpr int kTabCount = 3;
constexpr int32_t kTabRowHeight = 14;
constexpr int32_t kFirstTabX = 4;
// A tab's advance in the row for a label t pixels wide: left end 8, body t + 10, right end 16.
inline int32_t TabAdvance(int32_t textWidth) { return textWidth + 34; }
// The tab under a click at (x, y) for labels of the given widths, or -1: only within the row
// (y at most 14, x at least 4), and not right of the last tab.
int TabAtPoint(const int32_t textWidths[kTabCount], int32_t x, int32_t y);

// ---- main dialog ----------------------------------------------------------------------------
constexpr int32_t kMinDialogWidth = 640, kMinDialogHeight = 480;

struct ScreenRect {
    int32_t left, top, right, bottom;
};
struct Point32 {
    int32_t x, y;
};
// Where the dialog's outer frame goes for a client area of width × height (the remembered
// size, already raised to the minimum): centred across and a third down the reference
// rectangle (the owner's client area in screen coordinates), nudged left by the caption
// buttons, then kept on the screen.
Point32 DialogPosition(const ScreenRect& reference, int32_t screenWidth, int32_t screenHeight,
                       int32_t width, int32_t height, int32_t captionButtonWidth);
// The remembered client size raised to the minimum.
void RaiseDialogSize(int32_t* width, int32_t* height);

// The layout for a client area of w × h: the preview's size, and the places of the bottom
// row's controls (their sizes stay those of the template).
struct DialogLayout {
    int32_t viewX, viewY, viewWidth, viewHeight;
    struct Place {
        int id;
        int32_t x, y;
    } bottom[9];
};
DialogLayout LayoutForClientSize(int32_t w, int32_t h);
