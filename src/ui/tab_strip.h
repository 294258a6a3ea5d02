// The component tab strip (window class TabWnd): "Main", "Inner Bevel", "Outer Bevel" as
// folder tabs over a raised panel. A click on another tab selects it and sends the parent a
// command with the strip's id plus the tab's index.
#pragma once

#include <windows.h>

bool RegisterTabStripClass();
HWND CreateTabStrip(HWND parent, int id, int x, int y, int width, int height, int selected);
