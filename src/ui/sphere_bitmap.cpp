/*
 * Keeps one picture that both GDI and plain pixel writes can reach. Create makes a DIB section and
 * selects it into a memory DC, CopyTo blits that DC to a window, and the destructor undoes
 * whatever part of Create succeeded.
 */
#include "ui/sphere_bitmap.h"

#include "ui/model/sphere.h"

SphereBitmap::~SphereBitmap() {
    if (dc_) {
        // A bitmap can't be deleted while a DC still holds it, so the old one goes back in first.
        if (old_) SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
}

bool SphereBitmap::Create() {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kSphereSize;
    bi.bmiHeader.biHeight = -kSphereSize;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_ || !bits) return false;
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) return false;
    old_ = SelectObject(dc_, bitmap_);
    pixels_ = static_cast<uint32_t*>(bits);  // 0x00RRGGBB is the section's own byte order
    return true;
}

void SphereBitmap::CopyTo(HDC target) const {
    HPALETTE palette = nullptr, oldPalette = nullptr;
    if (GetDeviceCaps(target, RASTERCAPS) & RC_PALETTE) {
        palette = CreateHalftonePalette(target);
        if (palette) {
            oldPalette = SelectPalette(target, palette, FALSE);
            RealizePalette(target);
            SetStretchBltMode(target, HALFTONE);
        }
    }
    // The sizes are equal, so nothing is scaled; StretchBlt is used because the HALFTONE mode has
    // no effect on BitBlt.
    if (palette)
        StretchBlt(target, 0, 0, kSphereSize, kSphereSize, dc_, 0, 0, kSphereSize, kSphereSize, SRCCOPY);
    else
        BitBlt(target, 0, 0, kSphereSize, kSphereSize, dc_, 0, 0, SRCCOPY);
    if (palette) {
        SelectPalette(target, oldPalette, FALSE);
        DeleteObject(palette);
    }
}

uint32_t ButtonFaceWord() {
    COLORREF c = GetSysColor(COLOR_BTNFACE);  // 0x00BBGGRR
    // Swaps red and blue: 0x00C8D0D4 becomes 0x00D4D0C8.
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}
