#if defined(_WIN32)
#include "host/driver_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "host/image_io.h"

namespace qbhost {

namespace {
constexpr int kMessageTextId = 0xFFFF;  // the text of a system message box
// Its icon: control 20 on Windows, 0x440 in Wine's own message box template.
constexpr int kMessageIconIds[] = {20, 0x440};

std::string WindowText(HWND w) {
    char buf[1024] = {0};
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

std::string ClassOf(HWND w) {
    char buf[64] = {0};
    GetClassNameA(w, buf, sizeof buf);
    return buf;
}

bool IsMessageBox(HWND w) { return GetDlgItem(w, kMessageTextId) != nullptr; }

int32_t MessageKind(HWND box) {
    HICON shown = nullptr;
    for (int id : kMessageIconIds)
        if (HWND icon = GetDlgItem(box, id); icon && !shown)
            shown = reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0));
    if (!shown) return 0;
    if (shown == LoadIcon(nullptr, IDI_HAND)) return 1;
    if (shown == LoadIcon(nullptr, IDI_EXCLAMATION)) return 2;
    return 0;
}

BOOL CALLBACK CollectChildText(HWND child, LPARAM out) {
    // A picture's window text is its resource name, not something the user reads.
    LONG type = GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
    if (ClassOf(child) == "Static" && (type == SS_BITMAP || type == SS_ICON)) return TRUE;
    std::string text = WindowText(child);
    if (!text.empty() && IsWindowVisible(child)) {
        auto* s = reinterpret_cast<std::string*>(out);
        if (!s->empty()) *s += '\n';
        *s += text;
    }
    return TRUE;
}

// The window as it is on screen, frame included, opaque.
bool Capture(HWND w, Image* image, std::string* error) {
    RECT r;
    if (!GetWindowRect(w, &r)) return *error = "the window has no size", false;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return *error = "the window has no size", false;
    HDC src = GetWindowDC(w);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, width, height, src, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(mem, old);
    }
    if (ok) {
        image->width = width, image->height = height, image->channels = 3;
        image->pixels.resize(size_t(width) * size_t(height) * 3);
        const uint8_t* p = static_cast<const uint8_t*>(bits);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
            image->pixels[3 * i] = p[4 * i + 2];
            image->pixels[3 * i + 1] = p[4 * i + 1];
            image->pixels[3 * i + 2] = p[4 * i];
        }
    } else {
        *error = "BitBlt from the window failed";
    }
    if (dib) DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(w, src);
    return ok;
}

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

std::atomic<int> gLiveDrivers{0};
}  // namespace

struct Driver::State {
    DriverOptions options;
    DWORD mainThread = 0;
    HWND owner = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<Message> messages;
    std::set<HWND> handled;
    bool shotSaved = false;
    std::string shotError;
    ULONGLONG lastQuiet = 0;  // when the main thread last had no module window open

    void Loop();
    void Handle(HWND w);
    void Watchdog(const std::vector<HWND>& open);
};

namespace {
struct Enumeration {
    std::vector<HWND> windows;
};
BOOL CALLBACK CollectDialog(HWND w, LPARAM out) {
    if (IsWindowVisible(w) && ClassOf(w) == "#32770") reinterpret_cast<Enumeration*>(out)->windows.push_back(w);
    return TRUE;
}
}  // namespace

void Driver::State::Handle(HWND w) {
    if (IsMessageBox(w)) {
        char text[1024] = {0};
        GetDlgItemTextA(w, kMessageTextId, text, sizeof text);
        Message m{WindowText(w), text, MessageKind(w)};
        {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(m);
        }
        if (!options.leaveOpen) PostMessageA(w, WM_COMMAND, IDOK, 0);
        return;
    }
    // A dialog of the module (the about box): let it paint, record its texts, picture it.
    Sleep(150);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(100);
    std::string texts;
    EnumChildWindows(w, CollectChildText, reinterpret_cast<LPARAM>(&texts));
    {
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(Message{WindowText(w), texts, 0});
    }
    if (!options.screenshot.empty() && !shotSaved) {
        Image image;
        std::string error;
        bool ok = Capture(w, &image, &error) && WriteImage(options.screenshot, image, &error);
        std::lock_guard<std::mutex> g(lock);
        shotSaved = ok;
        shotError = error;
    }
    if (!options.leaveOpen) PostMessageA(w, WM_COMMAND, IDOK, 0);
}

// A module window that stays open past the limit is cancelled; if the main thread still
// doesn't return, the process ends rather than hanging its caller.
void Driver::State::Watchdog(const std::vector<HWND>& open) {
    ULONGLONG now = GetTickCount64();
    if (open.empty()) {
        lastQuiet = now;
        return;
    }
    if (now - lastQuiet < ULONGLONG(options.timeoutMs)) return;
    fprintf(stderr, "quillbend: a module window stayed open for %d s; cancelling it\n", options.timeoutMs / 1000);
    for (HWND w : open) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    for (int i = 0; i < 300; ++i) {
        Sleep(10);
        Enumeration e;
        EnumThreadWindows(mainThread, CollectDialog, reinterpret_cast<LPARAM>(&e));
        if (e.windows.empty()) {
            lastQuiet = GetTickCount64();
            return;
        }
    }
    fprintf(stderr, "quillbend: the module does not answer; ending\n");
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 124);
}

void Driver::State::Loop() {
    lastQuiet = GetTickCount64();
    while (!stop) {
        Enumeration e;
        EnumThreadWindows(mainThread, CollectDialog, reinterpret_cast<LPARAM>(&e));
        for (HWND w : e.windows)
            if (!handled.count(w)) {
                handled.insert(w);
                Handle(w);
            }
        // Forget windows that are gone: handles are reused.
        for (auto it = handled.begin(); it != handled.end();)
            it = IsWindow(*it) ? std::next(it) : handled.erase(it);
        Watchdog(e.windows);
        Sleep(15);
    }
}

Driver::Driver(const DriverOptions& options) : state_(new State) {
    ++gLiveDrivers;
    state_->options = options;
    state_->mainThread = GetCurrentThreadId();
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillbendHost";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    state_->owner = CreateWindowExA(0, "QuillbendHost", "Quillbend", WS_OVERLAPPED, 0, 0, 10, 10,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    State* s = state_;
    s->thread = std::thread([s] { s->Loop(); });
}

Driver::~Driver() {
    state_->stop = true;
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->owner) DestroyWindow(state_->owner);
    delete state_;
    --gLiveDrivers;
}

int Driver::LiveCount() { return gLiveDrivers; }

std::vector<Message> Driver::TakeMessages() {
    // Messages of the call that just returned may still be on their way to the list.
    Sleep(0);
    std::lock_guard<std::mutex> g(state_->lock);
    std::vector<Message> out;
    out.swap(state_->messages);
    return out;
}

bool Driver::screenshotSaved() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->shotSaved;
}

std::string Driver::screenshotError() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->shotError;
}

intptr_t Driver::ownerWindow() const { return reinterpret_cast<intptr_t>(state_->owner); }

}  // namespace qbhost
#endif
