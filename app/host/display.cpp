// Pixel display and the colour picker. On Windows the pixel map is drawn into the module's
// device context and the system colour dialog picks colours; without a screen the display
// only checks its arguments and the picker reports a cancel, which leaves colours alone.
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/no_throw.h"

#if defined(_WIN32)
#include <windows.h>
#include <commdlg.h>
#endif

using namespace hostapi;

namespace qbhost {

namespace {
// Checks what Display is about to index: a base address, positive strides, usable masks, and a
// rectangle that isn't empty and lies within the map's bounds.
bool UsablePixelMap(const PSPixelMap* m, const VRect* r) {
    if (!m || !r || !m->baseAddr || m->colBytes <= 0 || m->rowBytes <= 0) return false;
    // The mask fields are looked at only from version 1 on. A null mask is accepted and means the
    // pixels are opaque.
    for (const PSPixelMask* mask : {m->mat, m->masks})
        if (m->version >= 1 && mask && (!mask->maskData || mask->rowBytes <= 0 || mask->colBytes <= 0)) return false;
    if (r->top < m->bounds.top || r->left < m->bounds.left || r->bottom > m->bounds.bottom ||
        r->right > m->bounds.right || r->top >= r->bottom || r->left >= r->right)
        return false;
    int planes = m->imageMode == plugInModeRGBColor ? 3 : 1;
    // Colour needs three samples per pixel: either in planes planeBytes apart, or side by side,
    // which takes a colBytes of at least 3.
    return planes == 1 || m->planeBytes > 0 || m->colBytes >= 3;
}

#if defined(_WIN32)
OSErr Display(const PSPixelMap* m, const VRect* r, int32_t dstRow, int32_t dstCol, void* context) {
    if (!UsablePixelMap(m, r) || !context) return filterBadParameters;
    int w = r->right - r->left, h = r->bottom - r->top;
    std::vector<uint8_t> bgr;
    // The size is multiplied as size_t so that a large rectangle doesn't overflow int.
    if (!NoThrow(false, [&] { return bgr.resize(size_t(w) * 4 * size_t(h)), true; })) return memFullErr;
    const uint8_t* base = static_cast<const uint8_t*>(m->baseAddr);
    bool rgb = m->imageMode == plugInModeRGBColor;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The base address belongs to the corner of bounds, which needn't be 0, 0, so rows and
            // columns count from there.
            const uint8_t* p = base + ptrdiff_t(r->top - m->bounds.top + y) * m->rowBytes +
                               ptrdiff_t(r->left - m->bounds.left + x) * m->colBytes;
            uint8_t* q = &bgr[(size_t(y) * size_t(w) + size_t(x)) * 4];
            uint8_t red = p[0];
            // With planeBytes 0 the samples are neighbours at offsets 0, 1 and 2. Otherwise a
            // planeBytes of 10000 puts green at 10000 and blue at 20000. Other modes repeat the
            // single sample.
            uint8_t green = rgb ? p[m->planeBytes ? m->planeBytes : 1] : p[0];
            uint8_t blue = rgb ? p[m->planeBytes ? 2 * m->planeBytes : 2] : p[0];
            // Transparent pixels over the editor's checkerboard, which shows through by the
            // inverse of the mask.
            const PSPixelMask* mask = m->version >= 1 ? (m->masks ? m->masks : m->mat) : nullptr;
            if (mask) {
                // The mask has to start at the same corner as the pixels, since it is indexed from
                // bounds as well.
                const int row = r->top - m->bounds.top + y, col = r->left - m->bounds.left + x;
                const uint8_t a = static_cast<const uint8_t*>(mask->maskData)[ptrdiff_t(row) * mask->rowBytes +
                                                                             ptrdiff_t(col) * mask->colBytes];
                const uint8_t board = ((x / 8 + y / 8) & 1) ? 204 : 255;
                // Adding 127 rounds to the nearest value. c = 100 with a = 128 over a 255 square
                // gives (12800 + 32385 + 127) / 255 = 177; a = 255 gives c unchanged.
                auto over = [&](uint8_t c) { return uint8_t((c * a + board * (255 - a) + 127) / 255); };
                red = over(red), green = over(green), blue = over(blue);
            }
            q[0] = blue, q[1] = green, q[2] = red, q[3] = 255;
        }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height marks the rows as running from the top down, the order in which the loop
    // filled them. At 32 bits a pixel they need no padding.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(static_cast<HDC>(context), dstCol, dstRow, DWORD(w), DWORD(h), 0, 0, 0, UINT(h),
                      bgr.data(), &bi, DIB_RGB_COLORS);
    return noErr;
}

OSErr PickColor(ColorServicesInfo* info) {
    if (!info || info->selector != plugIncolorServicesChooseColor) return filterBadParameters;
    // Static, so that custom colours the user mixes are still there the next time the dialog
    // opens.
    static COLORREF custom[16];
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = GetActiveWindow();
    auto byte = [](int16_t v) { return BYTE(v < 0 ? 0 : v > 255 ? 255 : v); };
    cc.rgbResult = RGB(byte(info->colorComponents[0]), byte(info->colorComponents[1]),
                       byte(info->colorComponents[2]));
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Leaves the components untouched. ChooseColorA also returns zero when the dialog fails to
    // open, so that is reported as a cancel too.
    if (!ChooseColorA(&cc)) return userCanceledErr;
    info->colorComponents[0] = GetRValue(cc.rgbResult);
    info->colorComponents[1] = GetGValue(cc.rgbResult);
    info->colorComponents[2] = GetBValue(cc.rgbResult);
    info->colorComponents[3] = 0;
    return noErr;
}
#else
OSErr Display(const PSPixelMap* m, const VRect* r, int32_t, int32_t, void*) {
    // Nothing is drawn, so a null context is accepted here, unlike on Windows.
    return UsablePixelMap(m, r) ? noErr : filterBadParameters;
}

OSErr PickColor(ColorServicesInfo* info) {
    if (!info) return filterBadParameters;
    return userCanceledErr;
}
#endif
}  // namespace

DisplayPixelsProc DisplayPixelsProcedure() { return Display; }
ColorServicesProc ColorServicesProcedure() { return PickColor; }

}  // namespace qbhost
