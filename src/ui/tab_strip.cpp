/*
 * Draws a row of folder tabs above a raised panel and turns clicks into commands for the parent.
 * Paint and Click both measure the labels in the parent's font and lay the tabs out from those
 * widths, so the hit areas match the picture. selected_ links the two: Click changes it and
 * invalidates, and the next Paint shows it. The class must be registered before a strip is
 * created.
 */
#include "ui/tab_strip.h"

#include <cstring>
#include <new>

#include "resources/resource_ids.h"
#include "ui/model/controls_math.h"
#include "ui/ui_common.h"

namespace {

constexpr char kClassName[] = "TabWnd";
const char* const kLabels[kTabCount] = {"Main", "Inner Bevel", "Outer Bevel"};

class TabStrip {
public:
    explicit TabStrip(int selected) : selected_(selected) {}
    virtual ~TabStrip() = default;
    LRESULT Handle(HWND w, UINT m, WPARAM wp, LPARAM lp);

private:
    // Asked of the parent at each use; the font is not the strip's to delete.
    HFONT Font() const { return reinterpret_cast<HFONT>(SendMessageA(GetParent(window_), WM_GETFONT, 0, 0)); }
    void MeasureLabels(HDC dc, int32_t widths[kTabCount]) const {
        for (int k = 0; k < kTabCount; ++k) {
            SIZE size{};
            GetTextExtentPoint32A(dc, kLabels[k], int(strlen(kLabels[k])), &size);
            widths[k] = size.cx;
        }
    }
    void Paint();
    void Click(int x, int y);

    int selected_;
    HWND window_ = nullptr;
};

// One tab: its left end, its body repeated over the label, its right end, and the label.
void DrawTab(HDC dc, HDC art, int x, int textWidth, const char* label, bool selected, int textHeight) {
    const int h = selected ? 16 : 14;
    const int leftX = selected ? 0 : 24, bodyX = selected ? 2 : 25;
    BitBlt(dc, x, 0, 8, h, art, leftX, 0, SRCCOPY);
    // For a text 30 wide at x = 0 the body covers 8 to 47 and the right end starts at 48.
    const int body = x + 8, bodyWidth = textWidth + 10;
    for (int i = 0; i < bodyWidth; ++i) BitBlt(dc, body + i, 0, 1, h, art, bodyX, 0, SRCCOPY);
    if (selected) {
        // The AND keeps the neighbour's pixels where the mask is white and clears them where it is
        // black; the OR then adds the tab's end. A plain copy would overwrite the neighbour with a
        // full rectangle.
        BitBlt(dc, body + bodyWidth, 0, 22, 16, art, 46, 0, SRCAND);
        BitBlt(dc, body + bodyWidth, 0, 22, 16, art, 2, 0, SRCPAINT);
    } else {
        BitBlt(dc, body + bodyWidth, 0, 20, 14, art, 26, 0, SRCCOPY);
    }
    RECT clip{body, 2, body + bodyWidth, 2 + textHeight};
    ExtTextOutA(dc, body, 2, ETO_CLIPPED, &clip, label, UINT(strlen(label)), nullptr);
}

void TabStrip::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT r;
    GetClientRect(window_, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    r.top += kTabRowHeight;
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_SOFT);
    HGDIOBJ oldFont = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // Loaded anew for each paint, so that the greys are mapped to the current system 3D colours.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(ModuleInstance(), MAKEINTRESOURCEA(IDB_TABS), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    HDC art = CreateCompatibleDC(dc);
    HGDIOBJ oldArt = bitmap ? SelectObject(art, bitmap) : nullptr;
    int32_t widths[kTabCount];
    // Measured before the bold font is selected: the selected tab keeps its regular width, and its
    // bold label has only the body's 10 extra pixels before it is clipped.
    MeasureLabels(dc, widths);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The others first, so that the selected tab's slanted end covers its neighbour.
    int x = kFirstTabX;
    for (int k = 0; k < kTabCount; ++k) {
        if (k != selected_) DrawTab(dc, art, x, widths[k], kLabels[k], false, tm.tmHeight);
        x += TabAdvance(widths[k]);
    }
    LOGFONTA lf{};
    // The parent answers null when it has set no font; the bold face then comes from the default
    // GUI font.
    GetObjectA(Font() ? static_cast<HGDIOBJ>(Font()) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectA(&lf);
    SelectObject(dc, bold);
    x = kFirstTabX;
    for (int k = 0; k < kTabCount; ++k) {
        if (k == selected_) DrawTab(dc, art, x, widths[k], kLabels[k], true, tm.tmHeight);
        x += TabAdvance(widths[k]);
    }
    SelectObject(dc, oldFont);
    DeleteObject(bold);
    if (oldArt) SelectObject(art, oldArt);
    DeleteDC(art);
    if (bitmap) DeleteObject(bitmap);
    EndPaint(window_, &ps);
}

void TabStrip::Click(int x, int y) {
    if (y > kTabRowHeight || x < kFirstTabX) return;
    // Taken before the tab is looked up, so a click on the current tab moves the focus too, and
    // the control that had it gets its focus loss before the parent hears of a new tab.
    SetFocus(window_);
    HDC dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, Font());
    int32_t widths[kTabCount];
    MeasureLabels(dc, widths);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    int tab = TabAtPoint(widths, x, y);
    if (tab < 0 || tab == selected_) return;
    selected_ = tab;
    InvalidateRect(window_, nullptr, FALSE);
    const int id = GetDlgCtrlID(window_);
    // Sent, not posted, after selected_ has changed. A strip with id 20 sends 20, 21 or 22, so the
    // parent must keep the two ids after the strip's own free.
    SendMessageA(GetParent(window_), WM_COMMAND, MAKEWPARAM(id + tab, 0), reinterpret_cast<LPARAM>(window_));
}

LRESULT TabStrip::Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_CREATE: window_ = w; return 0;
    case WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area itself; erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: Click(int16_t(LOWORD(lp)), int16_t(HIWORD(lp))); return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

bool RegisterTabStripClass() { return RegisterControlClass(kClassName, ControlProc<TabStrip>, CS_PARENTDC, IDC_ARROW); }

HWND CreateTabStrip(HWND parent, int id, int x, int y, int width, int height, int selected) {
    // The window's procedure or CreateControl deletes the object, never the caller.
    return CreateControl(new (std::nothrow) TabStrip(selected), 0, kClassName, WS_CHILD | WS_VISIBLE, x, y, width,
                         height, parent, id);
}
