#include "ui/preview_view.h"

#include <new>

#include "core/session.h"
#include "host/preview.h"
#include "host/proxy.h"
#include "ui/ui_common.h"

using namespace hostapi;

namespace {

constexpr char kClassName[] = "ViewClass";
const COLORREF kMarginGrey = RGB(192, 192, 192);

class PreviewView {
public:
    virtual ~PreviewView() = default;
    LRESULT Handle(HWND w, UINT m, WPARAM wp, LPARAM lp);

private:
    void Paint(HWND w);
};

void FillGrey(HDC dc, const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH grey = CreateSolidBrush(kMarginGrey);
    FillRect(dc, &r, grey);
    DeleteObject(grey);
}

void PreviewView::Paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT client;
    GetClientRect(w, &client);
    Session* s = gSession;
    const int pw = s ? s->proxyWidth : 0, ph = s ? s->proxyHeight : 0;
    int b, d;
    ProxyMargins(w, &b, &d);
    if (pw < client.right) {
        FillGrey(dc, RECT{0, 0, b, client.bottom});
        FillGrey(dc, RECT{b + pw, 0, client.right, client.bottom});
    }
    if (ph < client.bottom) {
        FillGrey(dc, RECT{b, 0, b + pw, d});
        FillGrey(dc, RECT{b, d + ph, b + pw, client.bottom});
    }
    FilterRecord* fr = CurrentFilterRecord();
    bool drawn = false;
    if (s && s->proxyImage && fr && fr->displayPixels && pw > 0 && ph > 0) {
        PSPixelMap map{};
        PSPixelMask mask{};
        map.version = 1;
        map.bounds = VRect{0, 0, ph, pw};
        // A preview of fewer than three planes (an RGB document read from its alpha
        // channels) is shown as grey rather than read past its planes.
        map.imageMode = fr->imageMode == plugInModeRGBColor && ProxyPlaneCount() < 3 ? int32_t(plugInModeGrayScale)
                                                                                     : fr->imageMode;
        map.rowBytes = pw;
        map.colBytes = 1;
        map.planeBytes = pw * ph;
        map.baseAddr = s->proxyImage;
        if (s->proxyTransparency) {
            mask.maskData = s->proxyTransparency;
            mask.rowBytes = pw;
            mask.colBytes = 1;
            mask.maskDescription = 0;
            map.mat = &mask;
            map.masks = &mask;
        }
        VRect source{0, 0, ph, pw};
        drawn = fr->displayPixels(&map, &source, d, b, dc) == 0;
    }
    if (!drawn) {
        FillGrey(dc, RECT{b, d, b + pw, d + ph});
        if (!s || !s->proxyImage) {
            SetBkMode(dc, TRANSPARENT);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(GetParent(w), WM_GETFONT, 0, 0)));
            TextOutA(dc, 0, 0, "Unable to create proxy view!", 28);
            SelectObject(dc, old);
        }
    }
    // The path and map overlays are drawn here with the tools that edit them.
    EndPaint(w, &ps);
}

LRESULT PreviewView::Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_SIZE: {
        const int width = LOWORD(lp), height = HIWORD(lp);
        if (width == 0 || height == 0 || !gSession) return 0;
        PlaceProxy(width, height);
        UpdateProxy();
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    }
    case WM_PAINT: Paint(w); return 0;
    case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

void ProxyMargins(HWND view, int* left, int* top) {
    RECT client;
    GetClientRect(view, &client);
    const int pw = gSession ? gSession->proxyWidth : 0, ph = gSession ? gSession->proxyHeight : 0;
    *left = pw < client.right ? (client.right - pw) / 2 : 0;
    *top = ph < client.bottom ? (client.bottom - ph) / 2 : 0;
}

bool RegisterViewClass() { return RegisterControlClass(kClassName, ControlProc<PreviewView>, 0, IDC_CROSS); }

HWND CreatePreviewView(HWND parent, int id, int x, int y, int width, int height) {
    return CreateControl(new (std::nothrow) PreviewView, 0, kClassName, WS_CHILD | WS_VISIBLE | WS_BORDER,
                         x, y, width, height, parent, id);
}
