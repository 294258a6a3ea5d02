/*
 * Keeps a ready-made picture of the disk, so painting is a plain copy. The picture is drawn again
 * when another image is shown or the system colours change, and the exported functions reach the
 * control's object through the window's user data.
 */
#include "ui/reflection_well.h"

#include <new>

#include "ui/model/sphere.h"
#include "ui/sphere_bitmap.h"
#include "ui/ui_common.h"

namespace {

constexpr const char* kClassName = "RefWnd";

class ReflectionWell {
public:
    LRESULT Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            if (bitmap_.pixels()) bitmap_.CopyTo(dc);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SYSCOLORCHANGE: Redraw(); return 0;
        case WM_LBUTTONDOWN:
            // Anywhere on the well, its corners outside the disk included.
            SendMessageA(GetParent(w), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), 0), reinterpret_cast<LPARAM>(w));
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    bool CreateBitmap() { return bitmap_.Create(); }
    void Show(const ImageEntry* image) {
        // Only the pointer is kept, and a later colour change reads the image again, so it must
        // stay alive until another is shown.
        image_ = image;
        Redraw();
    }
    void Redraw() {
        // Bitmap and window are tested separately, so this may run before either exists.
        if (bitmap_.pixels()) DrawReflectionDisk(image_, ButtonFaceWord(), bitmap_.pixels());
        if (window_) InvalidateRect(window_, nullptr, FALSE);
    }
    HWND window_ = nullptr;

private:
    const ImageEntry* image_ = nullptr;  // the image list's, not ours
    SphereBitmap bitmap_;
};

ReflectionWell* WellOf(HWND w) { return reinterpret_cast<ReflectionWell*>(GetWindowLongPtrA(w, GWLP_USERDATA)); }

}  // namespace

// Calling Sphere() here builds its tables before the first well is drawn.
bool RegisterReflectionWellClass() {
    (void)Sphere();
    return RegisterControlClass(kClassName, ControlProc<ReflectionWell>, CS_PARENTDC, IDC_ARROW);
}

HWND CreateReflectionWell(HWND parent, int id, int x, int y) {
    ReflectionWell* well = CreateSphereControl<ReflectionWell>(kClassName, parent, id, x, y);
    if (!well) return nullptr;
    // Draws the black disk, so that the bitmap has its picture before the first paint.
    well->Show(nullptr);
    return well->window_;
}

void ShowReflectionImage(HWND well, const ImageEntry* image) {
    if (ReflectionWell* r = WellOf(well)) r->Show(image);
}

void RedrawReflectionWell(HWND well) {
    if (ReflectionWell* r = WellOf(well)) r->Redraw();
}
