// The light editor (window class LightWnd): a 63 x 63 sphere lit by one light of the style.
// Dragging on it places the light (in front inside the outline, behind in the ring around it);
// the colour square in the lower right corner picks the light's colour. After an edit the
// control re-renders the whole preview itself.
#pragma once

#include <windows.h>

struct LightRecord;

// Registers the class; false when it can't be.
bool RegisterLightEditorClass();
// A light editor of 63 x 63 pixels at (x, y), hidden until shown; null when it can't be made.
HWND CreateLightEditor(HWND parent, int id, int x, int y);
// Binds the editor to a light record (again after a preset is loaded), rebuilds its ramp and
// redraws it.
void BindLightEditor(HWND editor, LightRecord* light);
// The button face colour changed: redraw.
void RedrawLightEditor(HWND editor);
