// The main dialog: the modal window in which the user edits the style, with its live preview.
#pragma once

#include <cstdint>

#include <windows.h>

// Runs the dialog over the host's window; true when it ended with OK. A failure of its own
// (no memory for a control) leaves its code in the result.
bool RunMainDialog();

// After an edit: renders the components named in flags, recomposites the proxy and repaints
// the preview without erasing it.
void RefreshPreview(uint32_t flags);

// The host's colour picker on red, green, blue and a fourth byte; true when red, green or blue
// changed. False without the host's colour services, or when the user cancelled.
bool PickColor(uint8_t color[4]);

enum class FileDialogMode { Open, Save };
// The system's file dialog; true when the user chose a file, whose full path is then in name
// (at most size - 1 characters). It starts in the folder of the path in name, or else in the
// module's folder followed by defaultFolder.
bool AskFileName(HWND owner, char* name, size_t size, const char* defaultFolder, const char* extension,
                 const char* filterText, const char* pattern, const char* title, FileDialogMode mode);
