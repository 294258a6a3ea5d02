/*
 * Pure arithmetic behind the dialog: no state, no windows. The two slider conversions undo each
 * other up to rounding, and clamping takes its upper bound from the position-to-value one, so a
 * slider must pass the same scale and track width to each of them.
 */
#include "ui/model/controls_math.h"

#include "resources/resource_ids.h"

int32_t SliderPositionOfValue(SliderScale scale, int32_t w, int32_t v) {
    if (scale == SliderScale::Linear || v <= 100) return v;
    // 1/900 and 1/150 in single precision: the track's compressed part.
    const float k = scale == SliderScale::Depth ? 0.0011111111f : 0.0066666668f;
    // The extra 0.5 rounds to nearest: depth 550 on a 140-pixel track gives 100.5 + 40 * 450 / 900
    // = 120.5, so 120, and position 120 converts back to 550.
    return int32_t(100.5f + float(w - 100) * k * float(v - 100));
}

int32_t SliderValueOfPosition(SliderScale scale, int32_t w, int32_t p) {
    // A track of 100 pixels or less has no compressed part; leaving here also keeps w - 100 from
    // being a zero divisor.
    if (scale == SliderScale::Linear || p <= 100 || w <= 100) return p;
    const float range = scale == SliderScale::Depth ? 900.0f : 150.0f;
    return int32_t(100.5f + range / float(w - 100) * float(p - 100));
}

int32_t ClampSliderValue(SliderScale scale, int32_t w, int32_t v) {
    const int32_t top = SliderMaxValue(scale, w);
    return v < 0 ? 0 : v > top ? top : v;
}

bool ParseUnsignedNumber(const char* text, int32_t* value) {
    if (!text) return false;
    while (*text == ' ') ++text;
    int32_t v = 0, digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Nine digits, leading zeros included, stay below 2^31, so v can't overflow.
        if (++digits > 9) return false;
        v = v * 10 + (*text - '0');
    }
    while (*text == ' ') ++text;
    if (!digits || *text) return false;
    *value = v;
    return true;
}

int TabAtPoint(const int32_t widths[kTabCount], int32_t x, int32_t y) {
    if (y > kTabRowHeight || x < kFirstTabX) return -1;
    int32_t right = kFirstTabX;
    for (int k = 0; k < kTabCount; ++k) {
        right += TabAdvance(widths[k]);
        // right is the tab's exclusive end: with a 20-pixel label the first tab covers x from 4 to
        // 57.
        if (right > x) return k;
    }
    return -1;
}

Point32 DialogPosition(const ScreenRect& ref, int32_t screenWidth, int32_t screenHeight,
                       int32_t width, int32_t height, int32_t b) {
    const int32_t refWidth = ref.right - ref.left, refHeight = ref.bottom - ref.top;
    Point32 p;
    // Buttons 18 pixels wide nudge by 18 - 6 = 12. A dialog wider than the reference isn't centred
    // but starts from its left edge.
    p.x = ref.left + (refWidth > width ? refWidth - width : 0) / 2 - (b - b / 3);
    p.y = ref.top + (refHeight > height ? refHeight - height : 0) / 3;
    if (p.x + width > screenWidth) p.x = screenWidth - width > 0 ? screenWidth - width : 0;
    if (p.y + height > screenHeight) p.y = screenHeight - height > 0 ? screenHeight - height : 0;
    return p;
}

void RaiseDialogSize(int32_t* width, int32_t* height) {
    if (*width < kMinDialogWidth) *width = kMinDialogWidth;
    if (*height < kMinDialogHeight) *height = kMinDialogHeight;
}

DialogLayout LayoutForClientSize(int32_t w, int32_t h) {
    DialogLayout l{};
    l.viewX = 250, l.viewY = 96, l.viewWidth = w - 252, l.viewHeight = h - 128;
    const int32_t row = h - 24, zoomRow = h - 20;
    const DialogLayout::Place places[9] = {
        {1, 526, row},          {2, 578, row},           {IDC_LOAD, 419, row},
        {IDC_SAVE, 470, row},   {IDC_MAP_TOOL, 250, row}, {IDC_HAND_TOOL, 274, row},
        {IDC_ZOOM_OUT, 308, zoomRow}, {IDC_ZOOM_LABEL, 328, zoomRow}, {IDC_ZOOM_IN, 368, zoomRow}};
    for (int i = 0; i < 9; ++i) l.bottom[i] = places[i];
    return l;
}
