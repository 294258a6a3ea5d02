// The 63 x 63 top-down 32-bit picture that the light editors and the reflection well draw into
// and copy to their windows (through the halftone palette on palette displays).
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>

#include "ui/model/sphere.h"
#include "ui/ui_common.h"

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

// A 63 x 63 control of class T (a light editor or the reflection well) with its picture: null,
// and nothing left behind, when either can't be made.
template <class T>
T* CreateSphereControl(const char* className, HWND parent, int id, int x, int y) {
    auto* object = new (std::nothrow) T;
    HWND w = CreateControl(object, 0, className, WS_CHILD, x, y, kSphereSize, kSphereSize, parent, id);
    if (!w) return nullptr;
    object->window_ = w;
    if (!object->CreateBitmap()) {
        DestroyWindow(w);  // deletes the object
        return nullptr;
    }
    return object;
}
