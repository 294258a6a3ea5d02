// The reflection well (window class RefWnd): the style's reflection image wrapped flat onto a
// 63 x 63 disk. A click anywhere on it sends the parent WM_COMMAND with the well's id and
// code 0; the dialog then asks for the image.
#pragma once

#include <windows.h>

struct ImageEntry;

bool RegisterReflectionWellClass();
HWND CreateReflectionWell(HWND parent, int id, int x, int y);
// Shows the image (or none: a black disk) and repaints.
void ShowReflectionImage(HWND well, const ImageEntry* image);
void RedrawReflectionWell(HWND well);
