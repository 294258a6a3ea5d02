// The slider control (window class SliderWnd): a track with a thumb and a number field.
// Dragging or typing changes the value; the parent hears WM_HSCROLL code 5 while the thumb
// moves and code 8 when a change is finished (button released, field left).
#pragma once

#include <windows.h>

#include "ui/model/controls_math.h"

// Registers the class and loads its shared pictures; false when they can't be made.
bool RegisterSliderClass();
// Releases the shared pictures (the dialog does this when it closes).
void ReleaseSliderClassResources();
// A slider of (trackWidth + 41) × 16 pixels at (x, y); null when it can't be made.
HWND CreateSlider(HWND parent, int id, bool visible, int x, int y, int trackWidth, SliderScale scale);
