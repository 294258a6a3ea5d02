#include "ui/contour_picker.h"

#include <windowsx.h>

#include "core/session.h"
#include "style/style.h"
#include "ui/model/contour_grid.h"
#include "ui/ui_common.h"

namespace {

constexpr const char* kClassName = "ContourClass";
constexpr DWORD kStyle = WS_POPUP | WS_DLGFRAME | WS_VISIBLE;

// The cell last hovered in any picker: a new picker shows it until the mouse moves.
int gHovered = -1;

// The open picker, the dialog it tells, and what it draws.
struct Picker {
    HWND window = nullptr;
    HWND notify = nullptr;
    const HBITMAP* contours = nullptr;
    bool closing = false;
    // Where the cursor was when the picker opened, on the screen: the system reports moves
    // there as the window appears under a still mouse (and may do so again when windows
    // change), and those are no moves; the hover of the last picker stays until a real one.
    POINT opened{};
} gPicker;

// The bevel whose contour is picked, or none on the Main tab (the dialog hides the button there).
const BevelRecord* PickedBevel() {
    const StyleParameters* style = Style();
    if (!style) return nullptr;
    const int tab = style->flags & kFlagsTabMask;
    return tab == kInnerBevel || tab == kOuterBevel ? &style->bevels[tab - 1] : nullptr;
}

void Close(HWND w) {
    if (gPicker.closing) return;
    gPicker.closing = true;
    if (GetCapture() == w) ReleaseCapture();
    DestroyWindow(w);
}

void Choose(HWND w) {
    HWND notify = gPicker.notify;
    const bool bevel = PickedBevel() != nullptr;
    Close(w);
    if (notify && bevel) PostMessageA(notify, kContourPicked, WPARAM(gHovered), 0);
}

void Paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT client;
    GetClientRect(w, &client);
    const BevelRecord* bevel = PickedBevel();
    if (!bevel || !gPicker.contours) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));  // no contours to offer
        EndPaint(w, &ps);
        return;
    }
    HBRUSH outline = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < kContourCount; ++i) {
        const CellSquare s = PickerCellSquare(i);
        RECT square{s.left, s.top, s.left + kPickerPitch + 1, s.top + kPickerPitch + 1};
        FrameRect(dc, &square, outline);
        const COLORREF curve = i == gHovered ? RGB(0, 0, 0) : RGB(128, 128, 128);
        if (gPicker.contours[i]) DrawContourPicture(dc, gPicker.contours[i], s.left + 1, s.top + 1, bevel->contourWord, curve);
    }
    EndPaint(w, &ps);
}

void Hover(HWND w, LPARAM lp) {
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, screen = p;
    ClientToScreen(w, &screen);
    if (screen.x == gPicker.opened.x && screen.y == gPicker.opened.y) return;
    const int cell = PickerCellAt(p.x, p.y);
    if (cell == gHovered) return;
    gHovered = cell;
    InvalidateRect(w, nullptr, FALSE);
}

LRESULT CALLBACK PickerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_CREATE:
        gPicker.window = w;
        // Clicks anywhere on the screen come here from now on.
        SetCapture(w);
        return 0;
    case WM_PAINT: Paint(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: Hover(w, lp); return 0;
    case WM_LBUTTONDOWN:
        if (PickerCellAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)) < 0) Close(w);
        return 0;  // inside: the choice is made on release
    case WM_LBUTTONUP: Choose(w); return 0;
    case WM_KEYDOWN:
        if (wp == VK_RETURN) Choose(w);
        else if (wp == VK_ESCAPE) Close(w);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE) Close(w);
        return 0;
    case WM_DESTROY:
        if (gPicker.window == w) gPicker = Picker{};
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

bool RegisterContourPickerClass() {
    return RegisterControlClass(kClassName, PickerProc, CS_SAVEBITS, IDC_ARROW);
}

bool OpenContourPicker(HWND dialog, HWND button, const HBITMAP* contours) {
    CloseContourPicker();
    RECT b;
    if (!button || !GetWindowRect(button, &b)) return false;
    RECT outer{0, 0, kPickerClientSize, kPickerClientSize};
    AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
    gPicker = Picker{};
    gPicker.notify = dialog;
    gPicker.contours = contours;
    GetCursorPos(&gPicker.opened);
    // No owner: a popup of its own over the dialog, which it tells by message.
    HWND w = CreateWindowExA(0, kClassName, "", kStyle, b.left, b.bottom, outer.right - outer.left,
                             outer.bottom - outer.top, nullptr, nullptr, ModuleInstance(), dialog);
    if (!w) gPicker = Picker{};
    return w != nullptr;
}

void CloseContourPicker() {
    if (gPicker.window && IsWindow(gPicker.window)) Close(gPicker.window);
    gPicker = Picker{};
}

void DrawContourPicture(HDC dc, HBITMAP picture, int x, int y, uint16_t contourWord, COLORREF curve) {
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, picture);
    const ContourPlacement p = PlaceContourPicture(x, y, contourWord);
    const COLORREF white = RGB(255, 255, 255);
    // A monochrome picture takes the text colour for its black (the curve's area) and the
    // background colour for its white.
    const COLORREF text = SetTextColor(dc, p.swapColours ? white : curve);
    const COLORREF back = SetBkColor(dc, p.swapColours ? curve : white);
    StretchBlt(dc, p.x, p.y, p.width, p.height, mem, 0, 0, kContourPictureSize, kContourPictureSize, SRCCOPY);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    SelectObject(mem, old);
    DeleteDC(mem);
}
