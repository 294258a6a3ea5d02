// The colour picker through the host, and the system's file dialogs.
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "core/session.h"
#include "platform/platform.h"
#include "ui/main_dialog.h"

using namespace hostapi;

bool PickColor(uint8_t color[4]) {
    FilterRecord* fr = CurrentFilterRecord();
    if (!fr || !fr->colorServices) return false;
    ColorServicesInfo info{};
    info.infoSize = 36;
    info.selector = plugIncolorServicesChooseColor;
    info.sourceSpace = info.resultSpace = plugIncolorServicesRGBSpace;
    for (int i = 0; i < 4; ++i) info.colorComponents[i] = color[i];
    if (fr->colorServices(&info) != 0) return false;
    uint8_t picked[4];
    for (int i = 0; i < 4; ++i) {
        int16_t v = info.colorComponents[i];
        picked[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    const bool changed = memcmp(picked, color, 3) != 0;
    memcpy(color, picked, 4);
    return changed;
}

bool AskFileName(HWND owner, char* name, size_t size, const char* defaultFolder, const char* extension,
                 const char* filterText, const char* pattern, const char* title, FileDialogMode mode) {
    if (size < 2) return false;
    char folder[MAX_PATH + 1] = {0};
    const char* slash = strrchr(name, '\\');
    if (slash && size_t(slash - name + 1) < sizeof folder) {
        memcpy(folder, name, size_t(slash - name + 1));
    } else if (platform::ModuleFolder(folder, sizeof folder)) {
        strncat(folder, defaultFolder, sizeof folder - strlen(folder) - 1);
    }
    // The proposed name: the file name without folder and without anything from its first dot.
    char file[MAX_PATH + 1] = {0};
    strncpy(file, slash ? slash + 1 : name, sizeof file - 1);
    if (char* dot = strchr(file, '.')) *dot = 0;
    // The filter list: one entry, text and pattern, each ending in a zero, then a final zero.
    char filter[128] = {0};
    size_t t = strlen(filterText), p = strlen(pattern);
    if (t + p + 3 > sizeof filter) return false;
    memcpy(filter, filterText, t);
    memcpy(filter + t + 1, pattern, p);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = extension;
    BOOL chosen;
    // The host's current folder is its own: choosing a file must not move it.
    if (mode == FileDialogMode::Open) {
        ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        chosen = GetOpenFileNameA(&ofn);
    } else {
        ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN | OFN_NOCHANGEDIR;
        chosen = GetSaveFileNameA(&ofn);
    }
    if (!chosen || strlen(file) >= size) return false;
    memcpy(name, file, strlen(file) + 1);
    return true;
}
