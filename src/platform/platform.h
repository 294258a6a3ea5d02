// The few operating-system services the module needs. One implementation for Win32
// (platform_win32.cpp), one for POSIX systems (platform_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostapi/hostapi.h"

namespace platform {

// Set on each call from the host's platform data: the owner of the module's windows.
void SetHostWindow(const hostapi::PlatformData* data);

// Where the module's messages go instead of message boxes (Windows) or standard error
// (elsewhere): kind 0 information, 1 stop, 2 exclamation. Null restores the default. Nothing
// the host passes in its records sets this: tests in the module's own process set it, and the
// native module offers it to its hosts through an export of its own.
using MessageSink = void (*)(const char* caption, const char* text, int32_t kind);
void SetMessageSink(MessageSink sink);

enum class Icon { Stop, Exclamation };
// Shows string-table entry id with an OK button; nothing when id <= 0 or it can't be loaded.
void ShowStringMessage(int id, Icon icon);
// The "Error" box with the given text.
void ShowErrorBox(const char* text);
// The about box (a modal dialog on Windows, text elsewhere).
void ShowAboutBox();
// Loads string-table entry id into buf (at most size - 1 characters); false if there is none.
bool LoadModuleString(int id, char* buf, size_t size);

// The module's own full file name (at most 266 characters), and its folder with the
// trailing separator, so that a file name can be appended.
bool ModuleFileName(char* buf, size_t size);
bool ModuleFolder(char* buf, size_t size);
constexpr char kPathSeparator =
#if defined(_WIN32)
    '\\';
#else
    '/';
#endif

// Files: whole-file reads and writes; a write goes to a temporary file in the same folder
// that then replaces the target, so a failed write leaves the old file as it was.
// False only when the system says the file or a folder on its path is not there.
bool FileExists(const char* path);
bool IsDirectory(const char* path);
// Reads the file into a block from the caller's allocator; false when it can't be read.
bool ReadWholeFile(const char* path, void* (*allocate)(size_t), void** data, size_t* size);
bool WriteFileAtomically(const char* path, const void* data, size_t size);
bool RemoveFile(const char* path);

// "Dialog Width" and "Dialog Height" under "Software\Veltrane\Quillbend\1.0": the registry on
// Windows, a small file in the user's configuration folder elsewhere. Each value read is stored
// only when it exists.
bool ReadDialogSize(int16_t* width, int16_t* height);
bool WriteDialogSize(int16_t width, int16_t height);

void ShowWaitCursor();

// The processors the process may run on (at least 1).
int ProcessorCount();
// The value of an environment variable of the process (its own block, not a runtime's copy,
// so that a host in another runtime can set it), at most size - 1 characters; false if unset.
bool EnvironmentValue(const char* name, char* buf, size_t size);
// Runs work(context) on the calling thread and on up to extra more threads at once, and
// returns when every one has returned. A thread that can't be started is left out: the work
// must share itself out so that any number of runners finish it.
void RunOnThreads(int extra, void (*work)(void*), void* context);
// While the calling thread has a pool open, its RunOnThreads() calls hand their work to threads
// kept until the pool closes (started as the calls first need them) instead of starting and
// ending threads of their own each time; calls from any other thread start their own. The
// thread that opens a pool closes it; while it is open the kept threads wait and do nothing
// else. Opening again on the owning thread nests; another thread's open does nothing.
void OpenThreadPool();
void CloseThreadPool();
struct ThreadPoolScope {
    ThreadPoolScope() { OpenThreadPool(); }
    ~ThreadPoolScope() { CloseThreadPool(); }
    ThreadPoolScope(const ThreadPoolScope&) = delete;
    ThreadPoolScope& operator=(const ThreadPoolScope&) = delete;
};

}  // namespace platform
