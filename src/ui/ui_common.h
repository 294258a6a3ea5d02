// What the dialog's units share: the module's instance for its resources, and the session's
// style record.
#pragma once

#include <windows.h>

// The module that holds the dialog's resources (this DLL, not the host's program).
HINSTANCE ModuleInstance();

// Messages of the custom controls.
constexpr UINT kSliderGetValue = WM_USER;
constexpr UINT kSliderSetValue = WM_USER + 5;
// Commits a number still being typed as if the field had lost the focus (OK pressed with
// Enter gives the field no focus loss before the dialog ends).
constexpr UINT kSliderCommit = WM_USER + 6;
constexpr int kSliderTracking = 5;  // WM_HSCROLL codes to the parent
constexpr int kSliderEnd = 8;

// The custom controls keep their object in the window's user data: it arrives as the creation
// parameter and is deleted when the window is destroyed. T handles the messages.
void* LastAttachedControl();
void SetLastAttachedControl(void* object);

template <class T>
LRESULT CALLBACK ControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NCCREATE) {
        void* object = reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams;
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        SetLastAttachedControl(object);
    }
    T* object = reinterpret_cast<T*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (!object) return DefWindowProcA(w, m, wp, lp);
    if (m == WM_NCDESTROY) {
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        delete object;
        return DefWindowProcA(w, m, wp, lp);
    }
    return object->Handle(w, m, wp, lp);
}

// Creates the control's window with the object; without a window the object is deleted here
// unless the window took it over before it failed.
template <class T>
HWND CreateControl(T* object, DWORD exStyle, const char* className, DWORD style, int x, int y, int width,
                   int height, HWND parent, int id) {
    if (!object) return nullptr;
    SetLastAttachedControl(nullptr);
    HWND w = CreateWindowExA(exStyle, className, "", style, x, y, width, height, parent,
                             reinterpret_cast<HMENU>(intptr_t(id)), ModuleInstance(), object);
    if (!w && LastAttachedControl() != object) delete object;
    return w;
}

// Registers a class of the module (again for each dialog opening is fine).
bool RegisterControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor);
