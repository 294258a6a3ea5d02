/*
 * Finds the module this code is linked into and registers control classes under it.
 */
#include "ui/ui_common.h"

HINSTANCE ModuleInstance() {
    HMODULE m = nullptr;
    // An address inside this module identifies it; a null name would give the host's program
    // instead.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleInstance), &m);
    return m;
}

namespace {
// Lets CreateControl tell whether a failed window had already taken its object.
void* gLastAttached = nullptr;
}

void* LastAttachedControl() { return gLastAttached; }
void SetLastAttachedControl(void* object) { gLastAttached = object; }

bool RegisterControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor) {
    WNDCLASSA existing;
    // Registering a name twice fails, so an existing class counts as success.
    if (GetClassInfoA(ModuleInstance(), name, &existing)) return true;
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, cursor);
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}
