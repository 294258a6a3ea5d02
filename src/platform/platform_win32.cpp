// Win32 services: message boxes and the about box from the module's resources, the module's
// own file, files, the registry and the wait cursor.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "resources/resources.h"

namespace platform {

namespace {
// Owner of the about box, and of message boxes when the calling thread has no active window.
HWND gOwner = nullptr;
// Tests in the module's own process take the messages themselves; otherwise they are boxes.
MessageSink gSink = nullptr;

// Finds the module by the address of its own code, since a null module name would give the host's
// executable, which lacks these strings and dialogs. The reference count stays as it was, so the
// handle needs no release.
HMODULE ThisModule() {
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &m);
    return m;
}

// A box raised while a dialog is open belongs to that dialog and so disables it; otherwise the
// host's window is the owner.
HWND ActiveOwner() {
    HWND active = GetActiveWindow();
    return active ? active : gOwner;
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_CTLCOLORDLG:
    // For the colour messages the dialog procedure returns the brush itself. Static text is drawn
    // transparent so that the white shows behind it.
    case WM_CTLCOLORSTATIC:
        if (message == WM_CTLCOLORSTATIC) SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_LBUTTONDOWN: EndDialog(dialog, IDOK); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        // Escape arrives as IDCANCEL too, even without such a button.
        case IDCANCEL: EndDialog(dialog, LOWORD(wParam)); return TRUE;
        case IDC_ABOUT_WEBSITE:
            ShellExecuteA(dialog, "open", kWebsiteAddress, nullptr, nullptr, SW_SHOWNORMAL);
            return TRUE;
        case IDC_ABOUT_PICTURE:  // a click on the picture is a click on the background
            // The high word is the notification code; other notices from the picture leave the box
            // open.
            if (HIWORD(wParam) == STN_CLICKED) EndDialog(dialog, IDOK);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile counts in 32 bits, so large data goes in pieces of at most 256 MiB: 600 MiB
        // takes 256, 256 and 88.
        DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size), written = 0;
        // A successful call that wrote nothing would otherwise repeat for ever.
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

constexpr const char* kRegistryKey = "Software\\Veltrane\\Quillbend\\1.0";
}  // namespace

void SetHostWindow(const hostapi::PlatformData* data) {
    gOwner = data ? reinterpret_cast<HWND>(data->hwnd) : nullptr;
}

void SetMessageSink(MessageSink sink) { gSink = sink; }

bool LoadModuleString(int id, char* buf, size_t size) {
    if (id <= 0 || size == 0) return false;
    // The result is the number of characters copied, 0 when the entry doesn't exist; text that is
    // too long is cut to fit.
    return LoadStringA(ThisModule(), UINT(id), buf, int(size)) > 0;
}

void ShowStringMessage(int id, Icon icon) {
    char text[256];
    if (!LoadModuleString(id, text, sizeof text)) return;
    if (gSink) return gSink("Quillbend", text, icon == Icon::Stop ? 1 : 2);
    // With a null caption the system supplies its own "Error" title.
    MessageBoxA(ActiveOwner(), text, nullptr,
                MB_OK | (icon == Icon::Stop ? MB_ICONSTOP : MB_ICONEXCLAMATION));
}

void ShowErrorBox(const char* text) {
    if (gSink) return gSink("Error", text, 1);
    MessageBoxA(ActiveOwner(), text, "Error", MB_OK);
}

void ShowAboutBox() {
    DialogBoxParamA(ThisModule(), MAKEINTRESOURCEA(IDD_ABOUT), gOwner, AboutProc, 0);
}

bool ModuleFileName(char* buf, size_t size) {
    char name[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(ThisModule(), name, sizeof name);
    // When the name doesn't fit, the call returns the full buffer size, so n at that size means a
    // cut name. n leaves out the terminator, hence also n >= size for the caller's buffer.
    if (n == 0 || n >= sizeof name || n > 266 || n >= size) return false;
    memcpy(buf, name, n + 1);
    return true;
}

bool ModuleFolder(char* buf, size_t size) {
    if (!ModuleFileName(buf, size)) return false;
    // Keeps the separator: "C:\Plug\mod.dll" becomes "C:\Plug\".
    char* slash = strrchr(buf, '\\');
    if (!slash) return false;
    slash[1] = 0;
    return true;
}

// Only "file not found" and "path not found" mean missing: a folder, or a name that can't be
// queried for another reason, exists and fails later where it is opened.
bool FileExists(const char* path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool IsDirectory(const char* path) {
    DWORD a = GetFileAttributesA(path);
    // The invalid value has every bit set, the directory bit included, so it must be ruled out
    // first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const char* path, void* (*allocate)(size_t), void** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length{};
    // The limit just below 2 GiB lets the remaining length always fit the 32-bit count that
    // ReadFile takes.
    bool ok = GetFileSizeEx(f, &length) && length.QuadPart >= 0 && length.QuadPart < 0x7FFFFFFF;
    size_t n = ok ? size_t(length.QuadPart) : 0;
    // One byte at least, so that an empty file isn't taken for a failed allocation.
    char* p = ok ? static_cast<char*>(allocate(n ? n : 1)) : nullptr;
    size_t got = 0;
    while (p && got < n) {
        DWORD r = 0;
        if (!ReadFile(f, p + got, DWORD(n - got), &r, nullptr) || r == 0) break;
        got += r;
    }
    CloseHandle(f);
    if (!p) return false;
    *data = p;
    *size = got;
    return true;
}

// The temporary name is made of the process number and the attempt: "a.qbx" in process 1234 is
// first written as "a.qbx.1234-0.tmp".
bool WriteFileAtomically(const char* path, const void* data, size_t size) {
    char temp[MAX_PATH + 32];
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        snprintf(temp, sizeof temp, "%s.%lu-%u.tmp", path, GetCurrentProcessId(), attempt);
        // CREATE_NEW refuses a name that exists, so a temporary file left behind or in use
        // elsewhere is never overwritten.
        HANDLE f = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            // Only a name already taken is worth another attempt; any other error ends the write.
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        bool ok = WriteAll(f, data, size) && FlushFileBuffers(f);
        // The file was opened without sharing, so its handle must be closed before the move.
        // CloseHandle stands first so that it runs after a failed write as well.
        ok = CloseHandle(f) && ok;
        ok = ok && MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) DeleteFileA(temp);
        return ok;
    }
    return false;
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

// True means that the key could be opened; a value that is missing or not 4 bytes long leaves the
// caller's variable alone.
bool ReadDialogSize(int16_t* width, int16_t* height) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value, bytes = sizeof value, type;
    if (RegQueryValueExA(key, "Dialog Width", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &bytes) == ERROR_SUCCESS && bytes == 4)
        *width = int16_t(value);
    // The query replaced the buffer's capacity with the size of the data, so it is set again
    // before the next one.
    bytes = sizeof value;
    if (RegQueryValueExA(key, "Dialog Height", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &bytes) == ERROR_SUCCESS && bytes == 4)
        *height = int16_t(value);
    RegCloseKey(key);
    return true;
}

bool WriteDialogSize(int16_t width, int16_t height) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // Going through uint16_t stops the sign from spreading: -1 is stored as 65535, and the
    // reader's cast turns it back into -1.
    DWORD w = uint16_t(width), h = uint16_t(height);
    bool ok = RegSetValueExA(key, "Dialog Width", 0, REG_DWORD, reinterpret_cast<BYTE*>(&w), 4) ==
                  ERROR_SUCCESS &&
              RegSetValueExA(key, "Dialog Height", 0, REG_DWORD, reinterpret_cast<BYTE*>(&h), 4) ==
                  ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void ShowWaitCursor() { SetCursor(LoadCursor(nullptr, IDC_WAIT)); }

int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        int n = 0;
        // Each round clears the lowest set bit, so the rounds count the processors: 1011, 1010,
        // 1000, 0 makes 3.
        for (; process; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

bool EnvironmentValue(const char* name, char* buf, size_t size) {
    if (size == 0 || size > 0x7FFFFFFF) return false;
    const DWORD n = GetEnvironmentVariableA(name, buf, DWORD(size));
    // On success n leaves out the terminator; when the buffer is too small it is the size needed,
    // terminator included. A 10-character value and a size of 8 give 11, and the call fails rather
    // than cut the value.
    if (n == 0 || n >= size) return false;  // unset, or longer than the buffer
    return true;
}

namespace {
struct ThreadStart {
    void (*work)(void*);
    void* context;
};
DWORD WINAPI ThreadMain(LPVOID p) {
    const ThreadStart* start = static_cast<const ThreadStart*>(p);
    start->work(start->context);
    return 0;
}
}  // namespace

namespace {

constexpr int kMostPoolThreads = MAXIMUM_WAIT_OBJECTS;

// The kept threads and the round of work they are offered. A round offers `seats` runners of
// work(context); the caller runs it too, then takes back the seats no thread took and waits for
// those that did: the work shares itself out, so it is done whoever ran it.
struct Pool {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;  // kept threads: seats offered, or the end
    CONDITION_VARIABLE done = CONDITION_VARIABLE_INIT;  // the caller: the last runner returned
    HANDLE threads[kMostPoolThreads];
    int started = 0;
    bool quit = false;
    void (*work)(void*) = nullptr;
    void* context = nullptr;
    int seats = 0;
    int running = 0;
    volatile LONG owner = 0;  // the owning thread's id, 0 while closed
    int depth = 0;            // the owner's
    bool inRound = false;     // the owner's: work of a round nested in a round starts its own threads
};
Pool gPool;

DWORD WINAPI PoolMain(LPVOID) {
    Pool& p = gPool;
    AcquireSRWLockExclusive(&p.lock);
    for (;;) {
        while (!p.quit && p.seats == 0) SleepConditionVariableSRW(&p.wake, &p.lock, INFINITE, 0);
        if (p.quit) break;
        --p.seats;
        ++p.running;
        void (*work)(void*) = p.work;
        void* context = p.context;
        ReleaseSRWLockExclusive(&p.lock);
        work(context);
        AcquireSRWLockExclusive(&p.lock);
        if (--p.running == 0) WakeConditionVariable(&p.done);
    }
    ReleaseSRWLockExclusive(&p.lock);
    return 0;
}

bool PoolIsMine() { return InterlockedCompareExchange(&gPool.owner, 0, 0) == LONG(GetCurrentThreadId()); }

void RunOnPool(int extra, void (*work)(void*), void* context) {
    Pool& p = gPool;
    p.inRound = true;
    AcquireSRWLockExclusive(&p.lock);
    for (; p.started < extra && p.started < kMostPoolThreads; ++p.started) {
        // A small reserve: the work keeps its big arrays in blocks, not on the stack.
        HANDLE h = CreateThread(nullptr, 256 * 1024, PoolMain, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!h) break;
        p.threads[p.started] = h;
    }
    p.work = work;
    p.context = context;
    p.seats = extra < p.started ? extra : p.started;
    WakeAllConditionVariable(&p.wake);
    ReleaseSRWLockExclusive(&p.lock);
    work(context);
    AcquireSRWLockExclusive(&p.lock);
    p.seats = 0;
    while (p.running > 0) SleepConditionVariableSRW(&p.done, &p.lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&p.lock);
    p.inRound = false;
}

}  // namespace

void OpenThreadPool() {
    Pool& p = gPool;
    if (PoolIsMine()) {
        ++p.depth;
        return;
    }
    AcquireSRWLockExclusive(&p.lock);
    if (p.owner == 0) {
        p.depth = 1;
        InterlockedExchange(&p.owner, LONG(GetCurrentThreadId()));
    }
    ReleaseSRWLockExclusive(&p.lock);
}

void CloseThreadPool() {
    Pool& p = gPool;
    if (!PoolIsMine() || --p.depth > 0) return;
    AcquireSRWLockExclusive(&p.lock);
    p.quit = true;
    WakeAllConditionVariable(&p.wake);
    ReleaseSRWLockExclusive(&p.lock);
    if (p.started) WaitForMultipleObjects(DWORD(p.started), p.threads, TRUE, INFINITE);
    AcquireSRWLockExclusive(&p.lock);
    for (int i = 0; i < p.started; ++i) CloseHandle(p.threads[i]);
    p.started = 0;
    p.quit = false;
    InterlockedExchange(&p.owner, 0);
    ReleaseSRWLockExclusive(&p.lock);
}

// Threads of the operating system itself: the module links no thread runtime, so it stays
// free of DLLs beyond the system's.
void RunOnThreads(int extra, void (*work)(void*), void* context) {
    if (extra > 0 && PoolIsMine() && !gPool.inRound) {
        RunOnPool(extra, work, context);
        return;
    }
    constexpr int kMost = MAXIMUM_WAIT_OBJECTS;
    HANDLE threads[kMost];
    ThreadStart start{work, context};
    int started = 0;
    for (int i = 0; i < extra && i < kMost; ++i) {
        // A small reserve: the work keeps its big arrays in blocks, not on the stack.
        HANDLE h = CreateThread(nullptr, 256 * 1024, ThreadMain, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!h) break;
        threads[started++] = h;
    }
    work(context);
    if (started) WaitForMultipleObjects(DWORD(started), threads, TRUE, INFINITE);
    for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
}

}  // namespace platform
