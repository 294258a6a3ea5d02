// The contour picker (window class ContourClass): a popup of the 49 contours' thumbnails,
// drawn with the current bevel's flips, that holds the mouse capture while it is open. A
// release over a thumbnail (or Enter) closes it and posts kContourPicked with the cell to the
// dialog that opened it (-1 when the mouse was outside); a press outside, Escape or another
// window taking the activation close it without a choice.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr UINT kContourPicked = WM_USER + 1;

bool RegisterContourPickerClass();
// Opens a picker with its frame's top-left at the button's bottom-left corner, notifying
// dialog; contours are the dialog's 49 pictures. A picker still open is closed first.
bool OpenContourPicker(HWND dialog, HWND button, const HBITMAP* contours);
// Closes an open picker without a choice (the dialog is going away).
void CloseContourPicker();

// A contour's 32 x 32 picture at (x, y) with the flips of contourWord: the curve's area in
// curve, the rest white; inverted, the two colours swap.
void DrawContourPicture(HDC dc, HBITMAP picture, int x, int y, uint16_t contourWord, COLORREF curve);
