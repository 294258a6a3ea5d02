// The 63 x 63 top-down 32-bit picture that the light editors and the reflection well draw into
// and copy to their windows (through the halftone palette on palette displays).
#pragma once

#include <windows.h>

#include <cstdint>

class SphereBitmap {
public:
    ~SphereBitmap();
    bool Create();  // false when the section can't be made
    uint32_t* pixels() const { return pixels_; }
    HDC dc() const { return dc_; }
    // Copies the picture to the window's device context.
    void CopyTo(HDC target) const;

private:
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    HDC dc_ = nullptr;
    uint32_t* pixels_ = nullptr;
};

// The button face colour as 0x00RRGGBB.
uint32_t ButtonFaceWord();
