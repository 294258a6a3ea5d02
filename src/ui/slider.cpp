/*
 * Keeps one value in step between a thumb on a track and an edit field. Mouse and typing both end
 * in SetValue, which clamps, moves the thumb and marks the change. A drag reports every step to
 * the parent, while typing is reported only by Commit, when the field loses the focus or the
 * parent asks for it. The flags tell the field's own change messages from the user's typing. The
 * thumb pictures are shared by all sliders, so the class must be registered before a slider can
 * show its thumb.
 */
#include "ui/slider.h"

#include <cstdio>
#include <new>

#include "ui/ui_common.h"
#include "resources/resource_ids.h"

namespace {

constexpr char kClassName[] = "SliderWnd";
constexpr int kFieldId = 1;
constexpr int kFieldWidth = 30, kHeight = 16, kThumbSize = 9;

// Shared by every slider: loaded when the class is registered, released by the dialog.
struct ClassResources {
    HBITMAP thumbMask = nullptr, thumb = nullptr;
    HBRUSH darkShadow = nullptr;
} gShared;

// Overwrites the handles without freeing them, so ReleaseSliderClassResources must run first. On
// failure the handles that did load are kept, and Paint tests them before use.
bool LoadShared() {
    HINSTANCE module = ModuleInstance();
    gShared.thumbMask = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(IDB_THUMB_MASK), IMAGE_BITMAP, 0, 0, 0));
    // LR_LOADMAP3DCOLORS fits the picture's greys to the system colours of the moment, which is
    // why a colour change needs a reload.
    gShared.thumb = static_cast<HBITMAP>(
        LoadImageA(module, MAKEINTRESOURCEA(IDB_THUMB), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    gShared.darkShadow = CreateSolidBrush(GetSysColor(COLOR_3DDKSHADOW));
    return gShared.thumbMask && gShared.thumb && gShared.darkShadow;
}

// One slider; the scale's conversions are its two virtual operations.
class Slider {
public:
    explicit Slider(int trackWidth) : track_(trackWidth) {}
    virtual ~Slider() = default;
    virtual int32_t PositionOfValue(int32_t v) const = 0;
    virtual int32_t ValueOfPosition(int32_t p) const = 0;
    virtual SliderScale Scale() const = 0;

    LRESULT Handle(HWND w, UINT m, WPARAM wp, LPARAM lp);

protected:
    int32_t track_;

private:
    void Create(HWND w);
    void SetValue(int32_t v);
    // The code goes in the low word and the value in the high word, so only 16 bits of the value
    // fit: code 5 with value 50 is 0x00320005.
    void Notify(int code) {
        SendMessageA(GetParent(window_), WM_HSCROLL, MAKEWPARAM(code, value_), reinterpret_cast<LPARAM>(window_));
    }
    void WriteField() {
        char text[16];
        snprintf(text, sizeof text, "%d", int(value_));
        // SetWindowTextA sends EN_CHANGE during the call; the flag keeps the handler from taking
        // it for typing.
        textSet_ = true;
        SetWindowTextA(field_, text);
        textSet_ = false;  // the change notification came during the call, or never will
    }
    void Commit() {
        if (!changed_) return;
        // Cleared before the parent is told, so a Commit arriving during that message doesn't
        // report the change twice.
        changed_ = false;
        WriteField();  // an out-of-range number now shows as clamped
        Notify(kSliderEnd);
    }
    void Paint();

    int32_t thumb_ = 0, value_ = 0;
    HWND window_ = nullptr, field_ = nullptr;
    // Edit state, per slider: typing into one and dragging another commits both.
    bool textSet_ = false, typed_ = false, changed_ = false;
};

template <SliderScale S>
class ScaledSlider final : public Slider {
public:
    using Slider::Slider;
    int32_t PositionOfValue(int32_t v) const override { return SliderPositionOfValue(S, track_, v); }
    int32_t ValueOfPosition(int32_t p) const override { return SliderValueOfPosition(S, track_, p); }
    SliderScale Scale() const override { return S; }
};

void Slider::Create(HWND w) {
    window_ = w;
    RECT r;
    GetClientRect(w, &r);
    field_ = CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "0", WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_AUTOHSCROLL,
                             r.right - kFieldWidth, 0, kFieldWidth, kHeight, w,
                             reinterpret_cast<HMENU>(intptr_t(kFieldId)), ModuleInstance(), nullptr);
    SendMessageA(field_, WM_SETFONT, SendMessageA(GetParent(w), WM_GETFONT, 0, 0), 0);
}

void Slider::SetValue(int32_t v) {
    v = ClampSliderValue(Scale(), track_, v);
    // An unchanged value leaves changed_ alone and repaints nothing, but typed_ must still be
    // cleared, or the next drag would not write the field.
    if (v == value_) {
        typed_ = false;
        return;
    }
    value_ = v;
    thumb_ = PositionOfValue(v);
    changed_ = true;
    RECT r;
    GetClientRect(window_, &r);
    // Only the track is repainted; the field is a window of its own.
    r.right -= kFieldWidth;
    InvalidateRect(window_, &r, FALSE);
    if (typed_) {
        typed_ = false;  // the field already shows what was typed
        return;
    }
    WriteField();
}

void Slider::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT r;
    GetClientRect(window_, &r);
    r.right -= kFieldWidth;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    // For a track of 100 the client is 141 wide and the part left of the field 111, so the groove
    // runs from 3 to 109.
    RECT groove{3, 5, r.right - 2, r.bottom - 4};
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, shadow);
    // Shadow up the left and along the top, highlight down the right and back along the bottom
    // make the groove look sunken. LineTo leaves out its end point, so the last line aims one
    // pixel further left.
    MoveToEx(dc, groove.left, groove.bottom - 1, nullptr);
    LineTo(dc, groove.left, groove.top);
    LineTo(dc, groove.right - 1, groove.top);
    SelectObject(dc, light);
    LineTo(dc, groove.right - 1, groove.bottom - 1);
    LineTo(dc, groove.left - 1, groove.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(shadow);
    DeleteObject(light);
    RECT inner{groove.left + 1, groove.top + 1, groove.right - 1, groove.bottom - 1};
    if (gShared.darkShadow) FrameRect(dc, &inner, gShared.darkShadow);
    InflateRect(&inner, -1, -1);
    FillRect(dc, &inner, GetSysColorBrush(COLOR_BTNFACE));
    if (gShared.thumbMask && gShared.thumb) {
        HDC mem = CreateCompatibleDC(dc);
        // The mask is ANDed in to clear the thumb's shape, then the picture is ORed into the hole,
        // so the groove stays visible around it.
        HGDIOBJ was = SelectObject(mem, gShared.thumbMask);
        BitBlt(dc, thumb_, 6, kThumbSize, kThumbSize, mem, 0, 0, SRCAND);
        SelectObject(mem, gShared.thumb);
        BitBlt(dc, thumb_, 6, kThumbSize, kThumbSize, mem, 0, 0, SRCPAINT);
        // A bitmap can be selected into only one DC at a time, and these are shared, so the old
        // one goes back before the DC is deleted.
        SelectObject(mem, was);
        DeleteDC(mem);
    }
    EndPaint(window_, &ps);
}

LRESULT Slider::Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_CREATE: Create(w); return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case kSliderGetValue: return value_;
    case kSliderSetValue: SetValue(int32_t(lp)); return 0;
    case kSliderCommit: Commit(); return 0;
    case WM_ENABLE: EnableWindow(field_, BOOL(wp)); return 0;
    case WM_LBUTTONDOWN:
        if (GetCapture() != w) {
            // Taking the focus makes a field that held it commit first. The press then falls
            // through and moves the thumb at once.
            SetFocus(field_);
            SetCapture(w);
            textSet_ = typed_ = changed_ = false;
        }
        [[fallthrough]];
    case WM_MOUSEMOVE:
        if (GetCapture() != w) return 0;
        // Taking off 4 centres the 9-pixel thumb on the mouse: a press at x 54 puts it at 50,
        // covering 50 to 58. The signed cast matters once the captured mouse is left of the
        // control.
        SetValue(ValueOfPosition(int16_t(LOWORD(lp)) - 4));
        Notify(kSliderTracking);
        // Selects the whole number, so typing after a drag replaces it.
        SendMessageA(field_, EM_SETSEL, 0, -1);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() != w) return 0;
        ReleaseCapture();
        // A press that leaves the value as it was sends no end code. The field needs no writing
        // here, as SetValue did it during the drag.
        if (changed_) {
            changed_ = false;
            Notify(kSliderEnd);
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) != kFieldId) break;
        if (HIWORD(wp) == EN_CHANGE) {
            if (textSet_) {
                textSet_ = false;
                return 0;
            }
            char text[32];
            GetWindowTextA(field_, text, sizeof text);
            int32_t v;
            if (ParseUnsignedNumber(text, &v)) {
                // Tells SetValue to leave the text alone while the user types; an out-of-range
                // number is replaced at Commit. Text that can't be parsed leaves the value as it
                // is.
                typed_ = true;
                SetValue(v);
            }
        } else if (HIWORD(wp) == EN_KILLFOCUS) {
            Commit();
        }
        return 0;
    case WM_SYSCOLORCHANGE:
        // Every slider that gets this message reloads the shared set, so the old handles are freed
        // each time.
        ReleaseSliderClassResources();
        LoadShared();
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

bool RegisterSliderClass() {
    if (!RegisterControlClass(kClassName, ControlProc<Slider>, CS_PARENTDC, IDC_ARROW)) return false;
    // Frees what an earlier registration may have loaded.
    ReleaseSliderClassResources();
    return LoadShared();
}

void ReleaseSliderClassResources() {
    if (gShared.thumbMask) DeleteObject(gShared.thumbMask);
    if (gShared.thumb) DeleteObject(gShared.thumb);
    if (gShared.darkShadow) DeleteObject(gShared.darkShadow);
    // Null handles make a second call harmless, and Paint then leaves out the thumb and the dark
    // frame.
    gShared = ClassResources{};
}

HWND CreateSlider(HWND parent, int id, bool visible, int x, int y, int trackWidth, SliderScale scale) {
    Slider* s = nullptr;
    switch (scale) {
    case SliderScale::Linear: s = new (std::nothrow) ScaledSlider<SliderScale::Linear>(trackWidth); break;
    case SliderScale::Depth: s = new (std::nothrow) ScaledSlider<SliderScale::Depth>(trackWidth); break;
    case SliderScale::Size: s = new (std::nothrow) ScaledSlider<SliderScale::Size>(trackWidth); break;
    }
    // The 41 pixels are the field's 30 and 11 more, which leave room for the thumb's width beyond
    // the track.
    return CreateControl(s, 0, kClassName, WS_CHILD | WS_TABSTOP | (visible ? WS_VISIBLE : 0), x, y,
                         trackWidth + 41, kHeight, parent, id);
}
