/*
 * Shows a small sphere lit by one light and turns mouse input on it into changes of that light's
 * record. Bind sets the record and its colour ramp, Redraw renders the sphere into the bitmap, and
 * Paint adds the colour square and copies the bitmap to the window. A press in the square picks a
 * colour; elsewhere it may start a drag, in which Move changes the direction. The whole preview
 * follows after a colour pick or a button release, through RefreshPreview.
 */
#include "ui/light_editor.h"

#include <windowsx.h>

#include <new>

#include "platform/platform.h"
#include "style/style.h"
#include "ui/main_dialog.h"
#include "ui/model/sphere.h"
#include "ui/sphere_bitmap.h"
#include "ui/ui_common.h"

namespace {

constexpr const char* kClassName = "LightWnd";

class LightEditor {
public:
    LRESULT Handle(HWND w, UINT m, WPARAM wp, LPARAM lp);
    bool CreateBitmap() { return bitmap_.Create(); }
    // The record is not copied: edits go straight into it, so it must stay valid while bound. With
    // null, Handle ignores the mouse and Paint draws nothing.
    void Bind(LightRecord* light) {
        light_ = light;
        if (light_) MakeRamp(*light_, &ramp_);
        Redraw();
    }
    void Redraw() {
        if (light_ && bitmap_.pixels()) DrawLightSphere(*light_, ramp_, ButtonFaceWord(), bitmap_.pixels());
        if (window_) InvalidateRect(window_, nullptr, FALSE);
    }
    HWND window_ = nullptr;

private:
    void Paint(HWND w);
    void Press(HWND w, int x, int y);
    void Move(HWND w, int x, int y);
    // After an edit: the whole preview, rendered and shown.
    static void Render() {
        platform::ShowWaitCursor();
        RefreshPreview(kFlagAllComponents);
    }

    LightRecord* light_ = nullptr;
    SphereBitmap bitmap_;
    ColorRamp ramp_{};
};

void LightEditor::Paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    if (light_ && bitmap_.pixels()) {
        // The colour square, drawn into the picture over the sphere's corner.
        RECT square{55, 55, 64, 64};
        DrawEdge(bitmap_.dc(), &square, BDR_SUNKENINNER, BF_RECT | BF_SOFT | BF_ADJUST);
        const uint32_t c = light_->colorWord;  // 0x00RRGGBB: bytes by shifts, not by copying
        HBRUSH brush = CreateSolidBrush(RGB(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
        if (brush) {
            FillRect(bitmap_.dc(), &square, brush);
            DeleteObject(brush);
        }
        // GDI may batch the edge and the fill; the flush finishes them before the pixels are next
        // accessed directly, as Redraw does through bitmap_.pixels().
        GdiFlush();
        bitmap_.CopyTo(dc);
    }
    EndPaint(w, &ps);
}

void LightEditor::Press(HWND w, int x, int y) {
    if (InColorSquare(x, y)) {
        const uint32_t c = light_->colorWord;
        uint8_t colour[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
        if (!PickColor(colour)) return;
        // The top byte becomes 0, so an unchanged pick on a light holding 0xFFFF0000 still gives a
        // different word, 0x00FF0000. Black gives 0, which takes the light out of the shading.
        const uint32_t word = uint32_t(colour[0]) << 16 | uint32_t(colour[1]) << 8 | colour[2];
        if (word != light_->colorWord) SetLightColor(*light_, word);
        MakeRamp(*light_, &ramp_);
        Redraw();
        UpdateWindow(w);
        Render();
        return;
    }
    if (!StartsDrag(x, y)) return;
    // The capture keeps moves coming when the mouse leaves the control, and it is also the drag
    // flag: WM_MOUSEMOVE is ignored without it.
    SetCapture(w);
    Move(w, x, y);
}

void LightEditor::Move(HWND w, int x, int y) {
    if (!DragLight(x, y, light_)) return;
    Redraw();
    UpdateWindow(w);  // nothing is rendered while the light moves
}

LRESULT LightEditor::Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    const bool ready = light_ && bitmap_.pixels();
    switch (m) {
    case WM_PAINT: Paint(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SYSCOLORCHANGE: Redraw(); return 0;
    case WM_LBUTTONDOWN:
        if (ready) Press(w, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
    case WM_MOUSEMOVE:
        if (ready && GetCapture() == w) Move(w, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
    case WM_LBUTTONUP:
        if (!ready) return 0;
        if (GetCapture() == w) ReleaseCapture();
        Render();
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

LightEditor* EditorOf(HWND w) { return reinterpret_cast<LightEditor*>(GetWindowLongPtrA(w, GWLP_USERDATA)); }

}  // namespace

bool RegisterLightEditorClass() {
    (void)Sphere();  // the quadrant tables, once
    return RegisterControlClass(kClassName, ControlProc<LightEditor>, CS_PARENTDC, IDC_ARROW);
}

HWND CreateLightEditor(HWND parent, int id, int x, int y) {
    LightEditor* editor = CreateSphereControl<LightEditor>(kClassName, parent, id, x, y);
    return editor ? editor->window_ : nullptr;
}

void BindLightEditor(HWND editor, LightRecord* light) {
    if (LightEditor* e = EditorOf(editor)) e->Bind(light);
}

void RedrawLightEditor(HWND editor) {
    if (LightEditor* e = EditorOf(editor)) e->Redraw();
}
