/*
 * Answers the dialogs a module opens, so that a call into it can run with nobody at the screen.
 * The constructor notes the calling thread as the one to watch and starts a second thread, whose
 * loop polls for dialogs of the first and hands each new one to a handler. Message boxes and plain
 * dialogs are recorded, pictured if asked and confirmed; the style dialog can be given to a script
 * instead. Script steps travel as window messages, followed where needed by a numbered barrier
 * message that shows when the dialog has caught up. Recorded messages, the screenshot's outcome
 * and the script's error pass between the two threads under one mutex. The Driver has to be
 * created on the thread that will call the module.
 */
#if defined(_WIN32)
#include "host/driver_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/channel_ports.h"
#include "host/dialog_script.h"
#include "host/image_io.h"

namespace qbhost {

namespace {
// Doubles as the test for a message box: a window with a control of this id is taken for one.
constexpr int kMessageTextId = 0xFFFF;  // the text of a system message box
// Its icon: control 20 on Windows, 0x440 in Wine's own message box template.
constexpr int kMessageIconIds[] = {20, 0x440};

// The windows read here belong to the main thread of the same process, so the text is fetched by a
// message which that thread must be free to answer. Text past 1023 characters is cut off.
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

// Gives 1 for the error icon, 2 for the exclamation icon and 0 for another icon or none. The
// system's stock icons are shared, so comparing handles is enough to tell which one the box shows.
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

// Called for each child window; out points to the string being built. Visible texts are joined
// with a line break, so the children "Name" and "OK" give two lines. Hidden and empty children add
// nothing.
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
    // TRUE keeps the enumeration going; FALSE would end it at this child.
    return TRUE;
}

// What is captured: the window with its frame, its client area only, or the screen where the
// window is (windows over it included).
enum class Shot { Window, Client, Screen };

// The window as it is on screen, opaque.
bool Capture(HWND w, Image* image, std::string* error, Shot shot = Shot::Window) {
    RECT r;
    if (shot == Shot::Client ? !GetClientRect(w, &r) : !GetWindowRect(w, &r)) return *error = "the window has no size", false;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return *error = "the window has no size", false;
    // Each kind of shot reads through its own device context: with the frame, without it, or of
    // the whole screen.
    HDC src = shot == Shot::Window ? GetWindowDC(w) : shot == Shot::Client ? GetDC(w) : GetDC(nullptr);
    // A window's own context starts at its own corner, so copying begins at 0, 0. The screen's
    // context starts at the screen's origin, so a window at 200, 100 has to be copied from there.
    const int x0 = shot == Shot::Screen ? r.left : 0, y0 = shot == Shot::Screen ? r.top : 0;
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the bitmap's rows run top to bottom, the order in which the loop
    // below fills the image.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, width, height, src, x0, y0, SRCCOPY) != 0;
        // GDI may batch drawing calls; the flush makes sure the copy has reached the bitmap before
        // its bytes are read directly.
        GdiFlush();
        // A bitmap can't be deleted while it is selected into a context, so the old one goes back
        // before the clean-up.
        SelectObject(mem, old);
    }
    if (ok) {
        image->width = width, image->height = height, image->channels = 3;
        image->pixels.resize(size_t(width) * size_t(height) * 3);
        const uint8_t* p = static_cast<const uint8_t*>(bits);
        // The bitmap holds four bytes a pixel as blue, green, red and an unused one; the image
        // wants red, green, blue. Pixel 1 therefore takes its bytes 3, 4 and 5 from bytes 6, 5 and
        // 4.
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
    // The context is released against the window it was obtained for, which is null for the
    // screen.
    ReleaseDC(shot == Shot::Screen ? nullptr : w, src);
    return ok;
}

// The style dialog holds the preview view; the about box, message boxes and the system's
// file and colour dialogs don't.
bool IsStyleDialog(HWND w) {
    // An id alone could belong to a control of some other dialog, so the class is checked as well.
    HWND view = GetDlgItem(w, 30);
    return view && ClassOf(view) == "ViewClass";
}

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Goes up when a Driver's constructor begins and down once its destructor has finished with the
// thread and the window.
std::atomic<int> gLiveDrivers{0};
}  // namespace

// What the main thread and the driver's thread share. It is allocated apart from the Driver, and
// the thread works on it directly, so it has to outlive the thread.
struct Driver::State {
    DriverOptions options;
    // The thread that created the Driver; the searches for dialogs, menus and pickers look at this
    // thread's windows.
    DWORD mainThread = 0;
    // Created on the main thread and kept hidden, for use as the parent of the module's dialogs.
    HWND owner = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    // Filled by the driver's thread and emptied by TakeMessages, both under lock.
    std::vector<Message> messages;
    // Dialogs already passed to Handle. A dialog stays open over several polls and would otherwise
    // be recorded and confirmed again at each.
    std::set<HWND> handled;
    bool shotSaved = false;
    std::string shotError;
    ULONGLONG lastQuiet = 0;  // when the main thread last had no module window open
    // Set before the script starts, so that a second style dialog doesn't run the script again but
    // is treated like a plain dialog.
    bool scriptRun = false;
    std::string scriptError;

    void Loop();
    void Handle(HWND w);
    void Watchdog(const std::vector<HWND>& open);
    void RecordMessageBox(HWND w);
    void RunScript(HWND dialog);
};

namespace {
// The enumeration callbacks get a single LPARAM from the system; it carries a pointer to one of
// these, to which they add the windows that match.
struct Enumeration {
    std::vector<HWND> windows;
};
// #32770 is the system's window class for dialogs, which message boxes share. A dialog that is not
// visible yet is passed over and found by a later poll.
BOOL CALLBACK CollectDialog(HWND w, LPARAM out) {
    if (IsWindowVisible(w) && ClassOf(w) == "#32770") reinterpret_cast<Enumeration*>(out)->windows.push_back(w);
    return TRUE;
}
// #32768 is the system's class for popup menus.
BOOL CALLBACK CollectMenu(HWND w, LPARAM out) {
    if (IsWindowVisible(w) && ClassOf(w) == "#32768") reinterpret_cast<Enumeration*>(out)->windows.push_back(w);
    return TRUE;
}
BOOL CALLBACK CollectPicker(HWND w, LPARAM out) {
    if (ClassOf(w) == "ContourClass") reinterpret_cast<Enumeration*>(out)->windows.push_back(w);
    return TRUE;
}
}  // namespace

// Stores the title, text and kind of a message box. Both Handle and a running script's
// AnswerWindows come here, so a box is recorded in the same form whoever answers it.
void Driver::State::RecordMessageBox(HWND w) {
    char text[1024] = {0};
    GetDlgItemTextA(w, kMessageTextId, text, sizeof text);
    std::lock_guard<std::mutex> g(lock);
    messages.push_back(Message{WindowText(w), text, MessageKind(w)});
}

// Deals with one dialog, once. Message boxes are sorted out first, then the style dialog; with
// neither a script left to run nor leaveOpen set, the style dialog goes down the same path as the
// about box and is confirmed.
void Driver::State::Handle(HWND w) {
    if (IsMessageBox(w)) {
        RecordMessageBox(w);
        // Posted rather than sent, so the driver's thread carries on without waiting for the main
        // thread to act on the button.
        if (!options.leaveOpen) PostMessageA(w, WM_COMMAND, IDOK, 0);
        return;
    }
    if (IsStyleDialog(w)) {
        if (!options.script.empty() && !scriptRun) {
            scriptRun = true;
            // Runs on the driver's thread and returns when the script is over. Until then the loop
            // neither polls nor checks the time limit; the script's own AnswerWindows and
            // deadlines take their place.
            RunScript(w);
            return;
        }
        if (options.leaveOpen) return;  // a person operates it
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
    // One picture is kept. If saving it failed, shotSaved stays false and the next plain dialog is
    // tried.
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
    // The clock restarts whenever a poll finds no dialog. Dialogs that follow one another with no
    // such poll between them therefore share one limit.
    if (open.empty()) {
        lastQuiet = now;
        return;
    }
    if (now - lastQuiet < ULONGLONG(options.timeoutMs)) return;
    fprintf(stderr, "quillbend: a module window stayed open for %d s; cancelling it\n", options.timeoutMs / 1000);
    for (HWND w : open) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    // Up to 300 waits of 10 ms, about three seconds, for the cancelled windows to go.
    for (int i = 0; i < 300; ++i) {
        Sleep(10);
        Enumeration e;
        EnumThreadWindows(mainThread, CollectDialog, reinterpret_cast<LPARAM>(&e));
        if (e.windows.empty()) {
            // The next window gets the full limit again.
            lastQuiet = GetTickCount64();
            return;
        }
    }
    fprintf(stderr, "quillbend: the module does not answer; ending\n");
    fflush(stderr);
    // Ends the process at once, without destructors or exit handlers, since the main thread is
    // still held inside the module. That is why the error stream is flushed first.
    TerminateProcess(GetCurrentProcess(), 124);
}

// The body of the driver's thread. Each round finds the main thread's visible dialogs, handles the
// new ones, drops closed ones from the handled set and checks the time limit, until the destructor
// sets stop.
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
        // With leaveOpen a person is using the dialogs and may take as long as they like, so no
        // limit applies.
        if (!options.leaveOpen) Watchdog(e.windows);
        Sleep(15);
    }
}

Driver::Driver(const DriverOptions& options) : state_(new State) {
    ++gLiveDrivers;
    state_->options = options;
    // Taken here, on the caller's thread; inside Loop the same call would give the driver's own
    // thread, which has no module windows.
    state_->mainThread = GetCurrentThreadId();
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    // Windows takes a system colour as a class brush when it is given as the colour's number plus
    // one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillbendHost";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    // As large as the desktop, as an editor's main window is: the module centres its dialog
    // over it.
    RECT desktop{0, 0, 1024, 768};
    // The size set above stands in for a desktop whose size can't be read.
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Without WS_VISIBLE the window is created hidden; it serves as an owner and as something to
    // centre over.
    state_->owner = CreateWindowExA(0, "QuillbendHost", "Quillbend", WS_POPUP, desktop.left, desktop.top,
                                    desktop.right - desktop.left, desktop.bottom - desktop.top, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    State* s = state_;
    // Started last, because the loop reads options and mainThread as soon as it runs.
    s->thread = std::thread([s] { s->Loop(); });
}

// The order matters: stop and join first, so that the loop no longer touches the state, then
// destroy the window and free the state. DestroyWindow works only on the thread that created the
// window, so a Driver has to be destroyed on the thread that made it. The join waits for a dialog
// or script still being handled.
Driver::~Driver() {
    state_->stop = true;
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->owner) DestroyWindow(state_->owner);
    delete state_;
    --gLiveDrivers;
}

int Driver::LiveCount() { return gLiveDrivers; }

// Hands over the messages gathered so far and leaves the list empty, so each is returned once. A
// running script keeps a position in this list, so it must not be emptied in the middle of a run.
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

std::string Driver::scriptError() const {
    std::lock_guard<std::mutex> g(state_->lock);
    // A script that was given but never started has no error of its own, so that case is reported
    // here.
    if (!state_->options.script.empty() && !state_->scriptRun && state_->scriptError.empty())
        return "the style dialog never opened";
    return state_->scriptError;
}

// ---- dialog scripts ----------------------------------------------------------------------

namespace {

// The barrier: a message posted to the dialog after a step, seen by a hook on the dialog's
// thread when its loop takes it out of the queue, so that everything posted before it has
// been handled. A barrier for a screenshot also repaints the dialog and the contour picker
// there and then: painting asked for from another thread waits until the dialog's queue is
// empty, and a window a closed colour dialog had covered may still show what was there.
UINT BarrierMessage() {
    // Windows gives a registered name a message number of its own, which keeps the barrier apart
    // from the messages the module defines for its windows.
    static UINT id = RegisterWindowMessageA("QuillbendDriverBarrier");
    return id;
}
constexpr LPARAM kBarrierRepaints = 1;
// The number of the last barrier taken from the queue. The hook writes it on the dialog's thread
// and the script's thread polls it, hence the atomic.
std::atomic<long> gBarrierSeen{0};
BOOL CALLBACK RepaintPicker(HWND w, LPARAM) {
    if (ClassOf(w) == "ContourClass") RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return TRUE;
}
// Runs on the dialog's thread for messages its loops fetch, those of a nested modal loop included.
// PM_REMOVE is required because a message that is merely peeked at stays in the queue and would be
// seen twice.
LRESULT CALLBACK BarrierHook(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    if (code == HC_ACTION && wp == PM_REMOVE && m && m->message == BarrierMessage()) {
        if (m->lParam == kBarrierRepaints) {
            RedrawWindow(m->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            // The hook runs on the dialog's thread, so the current thread is the one that owns the
            // picker. The picker is a window of its own and isn't reached by repainting the
            // dialog's children.
            EnumThreadWindows(GetCurrentThreadId(), RepaintPicker, 0);
            GdiFlush();
        }
        // Set after the repaint, so that whoever sees the number can rely on the drawing being
        // finished.
        gBarrierSeen = long(m->wParam);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

constexpr int kFileNameId = 0x47C;  // the file dialogs' name field
constexpr int kColorRedId = 706, kColorGreenId = 707, kColorBlueId = 708;
// Messages of the module's slider control: the first returns its value, the second takes a new one
// in LPARAM, and the third follows it to make the change take effect.
constexpr int kSliderGetValue = WM_USER, kSliderSetValue = WM_USER + 5, kSliderCommit = WM_USER + 6;

// Wine shows the Unix root as drive Z:, so "/tmp/a.png" becomes "Z:\tmp\a.png". A path that
// doesn't begin with a slash is passed on as it is.
std::string WindowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string w = "Z:" + path;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

// Plays one script against one open style dialog, from the driver's thread. Steps act on the
// dialog by messages; files, colours and menu choices are queued ahead and used up by
// AnswerWindows when the windows they are meant for appear.
class ScriptRunner {
public:
    ScriptRunner(Driver::State& state, HWND dialog, DWORD mainThread, int timeoutMs)
        : state_(state), dialog_(dialog), mainThread_(mainThread), timeoutMs_(timeoutMs) {}
    // Returns an empty string when all steps passed, else the first failing step with its line and
    // reason.
    std::string Run(const std::vector<ScriptStep>& steps);

private:
    bool Step(const ScriptStep& s);
    bool Barrier(bool repaint = false);
    bool AnswerWindows();  // true when a window other than the dialog was open
    HWND Control(const std::string& id);  // an id of the dialog, or "picker": the contour picker
    HWND Picker();                        // the open contour picker, or null
    HWND Target(const std::string& id);  // a slider's number field, else the control
    // Returns false so that a step can record its reason and end in one statement. A later call
    // replaces the reason.
    bool Fail(const std::string& what) { return error_ = what, false; }
    // The whole word has to be a number. Base 0 accepts the C notations, so "0x1F" gives 31 and
    // "010" gives 8.
    bool Number(const std::string& word, long* v) {
        char* end = nullptr;
        *v = strtol(word.c_str(), &end, 0);
        return end && *end == 0 && !word.empty() ? true : Fail("not a number: " + word);
    }
    void SetModifiers(bool shift, bool ctrl);
    std::string NextMessage();

    Driver::State& state_;
    HWND dialog_;
    DWORD mainThread_;
    int timeoutMs_;
    // Empty while all is well. AnswerWindows can set it although the step itself returns true, so
    // Run checks both.
    std::string error_;
    long barrier_ = 0;
    // Windows that already have their answer but may still be closing.
    std::set<HWND> answered_;
    // Answers waiting for file dialogs, colour dialogs and popup menus, used in the order the
    // script gave them.
    std::deque<std::string> files_, colors_, menus_;
    std::set<HWND> menusAnswered_;  // of the menus open now
    // The answer to message boxes that have a Yes button; it holds until the script changes it.
    bool overwrite_ = true;
    // How many of the recorded messages expect-message has looked at. It starts at zero, so
    // messages recorded before the script and not yet taken come first.
    size_t messagesChecked_ = 0;
    // The read count at the last check, or at the start of the run, so that expect-proxy-reads
    // sees the reads made since.
    long proxyReads_ = Ports().scaledReads;
};

HWND ScriptRunner::Picker() {
    Enumeration e;
    EnumThreadWindows(mainThread_, CollectPicker, reinterpret_cast<LPARAM>(&e));
    return e.windows.empty() ? nullptr : e.windows.front();
}

HWND ScriptRunner::Control(const std::string& id) {
    if (id == "picker") {
        HWND w = Picker();
        if (!w) return Fail("no contour picker is open"), nullptr;
        // Over the dialog, which the run keeps above other programs' windows.
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return w;
    }
    long n;
    if (!Number(id, &n)) return nullptr;
    HWND w = GetDlgItem(dialog_, int(n));
    if (!w) Fail("no control " + id);
    return w;
}

// A slider is made of several windows, and typing, focus and keys have to go to its number field,
// the child with id 1.
HWND ScriptRunner::Target(const std::string& id) {
    HWND w = Control(id);
    if (w && ClassOf(w) == "SliderWnd") return GetDlgItem(w, 1);
    return w;
}

// Key state belongs to a thread's input queue, so the two threads are attached while it is
// written; the module then finds the keys down when it asks. Both keys are set each time, so a
// Shift held for one mouse step is released by the next that doesn't name it.
void ScriptRunner::SetModifiers(bool shift, bool ctrl) {
    AttachThreadInput(GetCurrentThreadId(), mainThread_, TRUE);
    BYTE keys[256];
    GetKeyboardState(keys);
    // The high bit, 0x80, marks a key as down.
    keys[VK_SHIFT] = shift ? 0x80 : 0, keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(keys);
    AttachThreadInput(GetCurrentThreadId(), mainThread_, FALSE);
}

std::string ScriptRunner::NextMessage() {
    std::lock_guard<std::mutex> g(state_.lock);
    // The character 1 stands for "no further message", because an empty string may be the text of
    // a real one.
    if (messagesChecked_ >= state_.messages.size()) return std::string("\x01");
    return state_.messages[messagesChecked_++].text;
}

// Looks once at the main thread's menus and dialogs and answers those not answered yet. When the
// script has no answer ready, the window is cancelled and the failure noted, so that the dialog
// isn't left blocked and Run can stop after the step.
bool ScriptRunner::AnswerWindows() {
    Enumeration menus;
    EnumThreadWindows(mainThread_, CollectMenu, reinterpret_cast<LPARAM>(&menus));
    // With no menu open the record is dropped, so a later menu that gets the same handle is
    // answered again.
    if (menus.windows.empty()) menusAnswered_.clear();
    for (HWND w : menus.windows) {
        if (menusAnswered_.count(w)) continue;
        menusAnswered_.insert(w);
        std::string answer = "cancel";
        if (menus_.empty()) Fail("a popup menu that the script doesn't answer");
        else answer = menus_.front(), menus_.pop_front();
        // Keys posted to the menu reach its tracking loop: down to the item, then Return.
        if (answer == "cancel") {
            PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 1);
        } else {
            // Items count from 0 and the first Down selects item 0, so answer "2" sends Down three
            // times.
            for (long k = 0; k <= strtol(answer.c_str(), nullptr, 10); ++k) PostMessageA(w, WM_KEYDOWN, VK_DOWN, 1);
            PostMessageA(w, WM_KEYDOWN, VK_RETURN, 1);
        }
    }
    Enumeration e;
    EnumThreadWindows(mainThread_, CollectDialog, reinterpret_cast<LPARAM>(&e));
    bool open = !menus.windows.empty();
    for (HWND w : e.windows) {
        if (w == dialog_) continue;
        // Set before the check for answered windows: one that has its answer but hasn't closed yet
        // still counts as open, which keeps the barrier waiting for it.
        open = true;
        if (answered_.count(w)) continue;
        answered_.insert(w);
        if (IsMessageBox(w)) {
            state_.RecordMessageBox(w);
            // A box with a Yes button is a question and gets the script's overwrite setting;
            // others are confirmed with OK.
            if (GetDlgItem(w, IDYES)) PostMessageA(w, WM_COMMAND, overwrite_ ? IDYES : IDNO, 0);
            else PostMessageA(w, WM_COMMAND, IDOK, 0);
        } else if (GetDlgItem(w, kFileNameId)) {
            if (files_.empty()) {
                Fail("a file dialog \"" + WindowText(w) + "\" that the script doesn't answer");
                PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
                continue;
            }
            std::string answer = files_.front();
            files_.pop_front();
            if (answer == "cancel") {
                PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
            } else {
                // Sent, not posted: the call returns when the field has its text, so the OK posted
                // next finds it there, and the string needn't live any longer.
                SendMessageA(GetDlgItem(w, kFileNameId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.c_str()));
                PostMessageA(w, WM_COMMAND, IDOK, 0);
            }
        } else if (GetDlgItem(w, kColorRedId)) {
            if (colors_.empty()) {
                Fail("a colour dialog that the script doesn't answer");
                PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
                continue;
            }
            std::string answer = colors_.front();
            colors_.pop_front();
            if (answer == "cancel") {
                PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
            } else {
                // "255 0 128" is split at the spaces into the texts for the red, green and blue
                // fields.
                std::istringstream in(answer);
                std::string r, g, b;
                in >> r >> g >> b;
                SendMessageA(GetDlgItem(w, kColorRedId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(r.c_str()));
                SendMessageA(GetDlgItem(w, kColorGreenId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(g.c_str()));
                SendMessageA(GetDlgItem(w, kColorBlueId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(b.c_str()));
                PostMessageA(w, WM_COMMAND, IDOK, 0);
            }
        } else {
            std::string texts;
            EnumChildWindows(w, CollectChildText, reinterpret_cast<LPARAM>(&texts));
            {
                std::lock_guard<std::mutex> g(state_.lock);
                state_.messages.push_back(Message{WindowText(w), texts, 0});
            }
            // Other dialogs, such as the about box, are recorded like those outside a script and
            // confirmed.
            PostMessageA(w, WM_COMMAND, IDOK, 0);
        }
    }
    return open;
}

// Rounds of barriers until one passes with no other window open: a step that opened a file
// dialog goes on after the dialog was answered, and its consequences are handled by then.
bool ScriptRunner::Barrier(bool repaint) {
    // One deadline for all rounds together, not one for each.
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs_);
    for (;;) {
        // A step may close the dialog; with the window gone there is nothing left to wait for.
        if (!IsWindow(dialog_)) return true;
        // Numbers rise by one a round. If a click opens a file dialog, barrier 5 may be fetched by
        // that dialog's own loop; the open window then calls for another round, and barrier 6
        // shows that the work after the file dialog is done too.
        const long id = ++barrier_;
        PostMessageA(dialog_, BarrierMessage(), WPARAM(id), repaint ? kBarrierRepaints : 0);
        bool other = false;
        while (gBarrierSeen < id) {
            // Answering goes on during the wait, since the dialog may be unable to proceed until a
            // window it opened is closed.
            other |= AnswerWindows();
            if (!IsWindow(dialog_)) return true;
            if (GetTickCount64() > deadline) return Fail("the dialog didn't finish the step in time");
            Sleep(1);
        }
        // A modal window the step opened disables the dialog at once but may show itself only
        // once its queue is empty, after the barrier: the step goes on until it has closed.
        other |= AnswerWindows() || !IsWindowEnabled(dialog_);
        if (!other) return true;
        if (GetTickCount64() > deadline) return Fail("a window the step opened didn't close in time");
        Sleep(5);
    }
}

// Carries out one step and returns false, as a rule with error_ set, when it fails. Steps that act
// on the dialog end with the barrier at the bottom. The menu, file, overwrite and color steps
// merely prepare an answer and return at once, so they must stand before the step that opens the
// window.
bool ScriptRunner::Step(const ScriptStep& s) {
    const std::vector<std::string>& w = s.words;
    const std::string& v = s.verb;
    long n = 0, m = 0;
    if (v == "click" || v == "check") {
        HWND c = Control(w[0]);
        if (!c) return false;
        if (v == "check") {
            if (!Number(w[1], &n)) return false;
            // The box is clicked only when its state differs from the one wanted: "1" on a checked
            // box does nothing.
            if ((SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED) == (n != 0)) return true;
        }
        // Posted because a click may open a modal dialog. Sending it would hold this thread until
        // that dialog closed, and this is the thread that has to answer it.
        PostMessageA(c, BM_CLICK, 0, 0);
    } else if (v == "combo") {
        HWND c = Control(w[0]);
        if (!c || !Number(w[1], &n)) return false;
        SendMessageA(c, CB_SETCURSEL, WPARAM(n), 0);
        // Setting the selection by message doesn't notify the dialog as a user's choice would, so
        // the notification is posted by hand.
        PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    } else if (v == "list") {
        HWND c = Control(w[0]);
        if (!c || !Number(w[1], &n)) return false;
        SendMessageA(c, LB_SETCURSEL, WPARAM(n), 0);
        // As with the combo box, LB_SETCURSEL gives no notification of its own.
        PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), LBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    } else if (v == "menu") {
        long k;
        if (w[0] != "cancel" && (!Number(w[0], &k) || k < 0)) return false;
        menus_.push_back(w[0]);
        return true;
    } else if (v == "slider") {
        HWND c = Control(w[0]);
        if (!c || !Number(w[1], &n)) return false;
        SendMessageA(c, kSliderSetValue, 0, LPARAM(n));
        SendMessageA(c, kSliderCommit, 0, 0);
    } else if (v == "type") {
        HWND c = Target(w[0]);
        if (!c) return false;
        // Replaces the field's whole text rather than adding to it.
        SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w[1].c_str()));
    } else if (v == "focus") {
        HWND c = Target(w[0]);
        if (!c) return false;
        // Asks the dialog itself to move the focus, which SetFocus can't do from another thread.
        // TRUE says that the first argument is a window handle.
        SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
    } else if (v == "tab") {
        HWND tabs = GetDlgItem(dialog_, 35);
        if (!tabs || !Number(w[0], &n) || n < 0 || n > 2) return Fail("tab: no tab strip or no tab " + w[0]);
        static const char* const labels[3] = {"Main", "Inner Bevel", "Outer Bevel"};
        HDC dc = GetDC(tabs);
        // The tabs are as wide as their labels, so the labels are measured in the dialog's font.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog_, WM_GETFONT, 0, 0)));
        int x = 4;
        // Adds up the tabs before the wanted one, each its text width plus 34. If "Main" were 26
        // pixels wide, tab 1 would begin at 4 + 26 + 34 = 64 and be clicked at 76, 6.
        for (int k = 0; k < n; ++k) {
            SIZE size;
            GetTextExtentPoint32A(dc, labels[k], int(strlen(labels[k])), &size);
            x += size.cx + 34;
        }
        SelectObject(dc, old);
        ReleaseDC(tabs, dc);
        SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x + 12, 6));
        SendMessageA(tabs, WM_LBUTTONUP, 0, MAKELPARAM(x + 12, 6));
    } else if (v == "zoom") {
        if (w[0] != "in" && w[0] != "out") return Fail("zoom in or zoom out");
        n = 1;
        if (w.size() > 1 && !Number(w[1], &n)) return false;
        HWND c = GetDlgItem(dialog_, w[0] == "in" ? 401 : 402);
        for (long k = 0; k < n; ++k) {
            PostMessageA(c, BM_CLICK, 0, 0);
            // Each click is waited for, so that the next finds the zoom already changed.
            if (!Barrier()) return false;
        }
    } else if (v == "mouse") {
        HWND c = Control(w[0]);
        if (!c || !Number(w[2], &n) || !Number(w[3], &m)) return false;
        bool shift = false, ctrl = false;
        for (size_t k = 4; k < w.size(); ++k) {
            if (w[k] == "shift") shift = true;
            else if (w[k] == "ctrl") ctrl = true;
            else return Fail("mouse: unknown modifier " + w[k]);
        }
        // Set before the message is posted, for code that asks for the key state instead of
        // reading the flags in the message.
        SetModifiers(shift, ctrl);
        WPARAM flags = (shift ? MK_SHIFT : 0) | (ctrl ? MK_CONTROL : 0);
        UINT message = w[1] == "down" ? WM_LBUTTONDOWN : w[1] == "up" ? WM_LBUTTONUP : WM_MOUSEMOVE;
        // A move is sent as a drag, with the left button down.
        if (w[1] == "down" || w[1] == "move") flags |= MK_LBUTTON;
        if (w[1] != "down" && w[1] != "up" && w[1] != "move") return Fail("mouse down, move or up");
        PostMessageA(c, message, flags, MAKELPARAM(n, m));
    } else if (v == "key") {
        HWND c = Target(w[0]);
        if (!c) return false;
        if (w[1] == "return") n = VK_RETURN;
        else if (w[1] == "escape") n = VK_ESCAPE;
        else if (w[1] == "tab") n = VK_TAB;
        else if (w[1] == "shift") n = VK_SHIFT;
        else if (w[1] == "shift-down" || w[1] == "shift-up") {
            const bool down = w[1] == "shift-down";
            SetModifiers(down, GetKeyState(VK_CONTROL) < 0);
            // In a key-up message the top two bits of the last argument say that the key was down
            // and is now being released; the low 1 is the repeat count.
            PostMessageA(c, down ? WM_KEYDOWN : WM_KEYUP, VK_SHIFT, down ? 1 : LPARAM(0xC0000001u));
            return Barrier();
        } else if (!Number(w[1], &n)) return false;
        PostMessageA(c, WM_KEYDOWN, WPARAM(n), 1);
        PostMessageA(c, WM_KEYUP, WPARAM(n), LPARAM(0xC0000001u));
    } else if (v == "size") {
        if (!Number(w[0], &n) || !Number(w[1], &m)) return false;
        RECT outer, client;
        GetWindowRect(dialog_, &outer);
        GetClientRect(dialog_, &client);
        // The step gives the client size, while SetWindowPos wants the outer one. If the window is
        // 516 wide with a client width of 500, dx is 16, and a request for 600 sets 616.
        const int dx = (outer.right - outer.left) - client.right, dy = (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(dialog_, nullptr, 0, 0, int(n) + dx, int(m) + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (v == "file") {
        // The word "cancel" is kept as it is, as AnswerWindows looks for it; other names become
        // Windows paths.
        files_.push_back(w[0] == "cancel" ? w[0] : WindowsPath(w[0]));
        return true;
    } else if (v == "overwrite") {
        overwrite_ = w[0] == "yes";
        return true;
    } else if (v == "color") {
        if (w[0] == "cancel") colors_.push_back("cancel");
        else if (w.size() == 3) colors_.push_back(w[0] + " " + w[1] + " " + w[2]);
        else return Fail("color R G B, or color cancel");
        return true;
    } else if (v == "screenshot") {
        const bool screen = w.size() > 1 && w[1] == "screen";
        // Without a second word, or with "screen", the dialog is the subject; otherwise it is the
        // control named.
        HWND c = w.size() > 1 && !screen ? Control(w[1]) : dialog_;
        if (!c) return false;
        // The repainting barrier comes right before the capture, so the picture shows the result
        // of the earlier steps.
        if (!Barrier(true)) return false;
        const bool picker = w.size() > 1 && w[1] == "picker";  // a window of its own: its client area
        Image image;
        std::string error;
        if (!Capture(c, &image, &error, screen ? Shot::Screen : picker ? Shot::Client : Shot::Window) ||
            !WriteImage(w[0], image, &error))
            return Fail("screenshot: " + error);
        return true;
    } else if (v == "ok" || v == "cancel") {
        // The step ends when the dialog is gone.
        PostMessageA(dialog_, WM_COMMAND, v == "ok" ? IDOK : IDCANCEL, 0);
        const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs_);
        // No barrier here, because the queue it would pass through goes away with the dialog.
        // Questions asked on closing are answered while waiting.
        while (IsWindow(dialog_)) {
            AnswerWindows();
            if (GetTickCount64() > deadline) return Fail("the dialog didn't close");
            Sleep(1);
        }
        return true;
    } else if (v.rfind("expect-", 0) == 0) {
        std::string got, want = w.size() > 1 ? w[1] : "";
        if (v == "expect-message" || v == "expect-no-message") {
            // Takes the next message off the count, so successive checks go through the messages
            // in the order they were shown.
            got = NextMessage();
            if (v == "expect-no-message") return got == "\x01" ? true : Fail("a message was shown: " + got);
            if (got == "\x01") return Fail("no message was shown; expected \"" + w[0] + "\"");
            return got == w[0] ? true : Fail("message \"" + got + "\", expected \"" + w[0] + "\"");
        }
        if (v == "expect-proxy-reads") {
            if (!Number(w[0], &n)) return false;
            // With 40 reads at the last check and 43 now, the result is 3, and the next check
            // counts from 43.
            const long reads = Ports().scaledReads - proxyReads_;
            proxyReads_ = Ports().scaledReads;
            return reads == n ? true : Fail(std::to_string(reads) + " proxy reads, expected " + w[0]);
        }
        if (v == "expect-font") {
            LOGFONTA lf{};
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(dialog_, WM_GETFONT, 0, 0));
            if (font) GetObjectA(font, sizeof lf, &lf);
            return w[0] == lf.lfFaceName ? true : Fail(std::string("font \"") + lf.lfFaceName + "\", expected \"" + w[0] + "\"");
        }
        if (v == "expect-window") {
            HWND c = Control(w[0]);
            if (!c || !Number(w[1], &n) || !Number(w[2], &m)) return false;
            RECT r;
            GetWindowRect(c, &r);
            return r.right - r.left == n && r.bottom - r.top == m ? true
                   : Fail(w[0] + " is " + std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top));
        }
        if (v == "expect-picker") {
            HWND p = Picker();
            if (w[0] == "closed") return p ? Fail("a contour picker is open") : true;
            if (w[0] != "open") return Fail("expect-picker open or closed");
            if (!p) return Fail("no contour picker is open");
            // Its client area 232 x 232, its frame's top-left at the contour button's bottom-left.
            RECT client, outer, button;
            GetClientRect(p, &client);
            GetWindowRect(p, &outer);
            GetWindowRect(GetDlgItem(dialog_, 213), &button);
            if (client.right != 232 || client.bottom != 232)
                return Fail("the picker's client area is " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
            return outer.left == button.left && outer.top == button.bottom ? true
                   : Fail("the picker is at " + std::to_string(outer.left) + ", " + std::to_string(outer.top) +
                          ", the contour button's bottom-left at " + std::to_string(button.left) + ", " + std::to_string(button.bottom));
        }
        if (v == "expect-cursor") {
            HWND c = Control(w[0]);
            if (!c) return false;
            HCURSOR want = nullptr;
            if (w[1] == "arrow") {
                want = LoadCursorA(nullptr, IDC_ARROW);
            } else {
                if (!Number(w[1], &n)) return false;
                // A numbered cursor is looked up in the module that created the control's window,
                // not in the host program.
                want = LoadCursorA(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(c, GWLP_HINSTANCE)), MAKEINTRESOURCEA(n));
            }
            // Attached, the two threads share the cursor the control sets.
            AttachThreadInput(GetCurrentThreadId(), mainThread_, TRUE);
            // Stands in for a mouse move over the control's client area, which makes it choose its
            // cursor without the real pointer being there.
            SendMessageA(c, WM_SETCURSOR, reinterpret_cast<WPARAM>(c), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            HCURSOR got = GetCursor();
            AttachThreadInput(GetCurrentThreadId(), mainThread_, FALSE);
            return want && got == want ? true : Fail("expect-cursor " + w[0] + ": not the cursor " + w[1]);
        }
        if (v == "expect-client") {
            if (!Number(w[0], &n) || !Number(w[1], &m)) return false;
            RECT r;
            GetClientRect(dialog_, &r);
            return r.right == n && r.bottom == m ? true
                   : Fail("client " + std::to_string(r.right) + " x " + std::to_string(r.bottom) + ", expected " + w[0] + " x " + w[1]);
        }
        HWND c = v == "expect-text" ? Target(w[0]) : Control(w[0]);
        if (!c) return false;
        if (v == "expect-text") {
            got = WindowText(c);
        } else if (v == "expect-value") {
            got = std::to_string(SendMessageA(c, kSliderGetValue, 0, 0));
            want = w[1];
        } else if (v == "expect-checked") {
            got = SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
        } else if (v == "expect-enabled") {
            got = IsWindowEnabled(c) ? "1" : "0";
        } else if (v == "expect-visible") {
            // Reads the control's own style bit. IsWindowVisible would also be false when a parent
            // is hidden.
            got = (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) ? "1" : "0";
        } else if ((v == "expect-combo" || v == "expect-items") && ClassOf(c) == "ListBox") {
            LRESULT count = SendMessageA(c, LB_GETCOUNT, 0, 0), sel = SendMessageA(c, LB_GETCURSEL, 0, 0);
            for (LRESULT k = 0; k < count; ++k) {
                char text[300] = {0};
                // The length is asked for first, so that the text and its final zero fit the
                // buffer; a longer item counts as empty.
                if (SendMessageA(c, LB_GETTEXTLEN, k, 0) < LRESULT(sizeof text)) SendMessageA(c, LB_GETTEXT, k, reinterpret_cast<LPARAM>(text));
                // expect-items joins all entries, as in "A|B|C", while expect-combo keeps just the
                // selected one. With nothing selected the index is -1, no entry matches and the
                // result stays empty.
                if (v == "expect-items") got += (k ? "|" : "") + std::string(text);
                else if (k == sel) got = text;
            }
        } else if (v == "expect-combo" || v == "expect-items") {
            LRESULT count = SendMessageA(c, CB_GETCOUNT, 0, 0), sel = SendMessageA(c, CB_GETCURSEL, 0, 0);
            for (LRESULT k = 0; k < count; ++k) {
                char text[256] = {0};
                if (SendMessageA(c, CB_GETLBTEXTLEN, k, 0) < LRESULT(sizeof text)) SendMessageA(c, CB_GETLBTEXT, k, reinterpret_cast<LPARAM>(text));
                if (v == "expect-items") got += (k ? "|" : "") + std::string(text);
                else if (k == sel) got = text;
            }
        }
        return got == want ? true : Fail(v + " " + w[0] + ": \"" + got + "\", expected \"" + want + "\"");
    }
    // The common end of the steps that act on the dialog: the next step starts after this one's
    // effects.
    return Barrier();
}

// The real cursor out of the way, in the desktop's corner outside the dialog, and held
// there: the system reports moves of it to the window under it or holding the capture (the
// contour picker) whenever windows change, and those must not be where the steps' posted
// moves are. The display may report the old place once more before the new one holds.
void ParkCursor() {
    POINT at;
    if (GetCursorPos(&at) && at.x == 0 && at.y == 0) return;  // parked by an earlier run
    SetCursorPos(0, 0);
    // The pointer must be seen in the corner 100 times running, about 100 ms. A stray position
    // starts the count again, and after 1000 looks the run goes on regardless.
    for (int k = 0, held = 0; k < 1000 && held < 100; ++k) {
        Sleep(1);
        POINT now;
        GetCursorPos(&now);
        held = now.x == 0 && now.y == 0 ? held + 1 : 0;
        if (!held && k % 50 == 49) SetCursorPos(0, 0);
    }
}

std::string ScriptRunner::Run(const std::vector<ScriptStep>& steps) {
    // Each runner numbers its barriers from 1. A count of 40 left from an earlier run would make
    // the first 40 barriers seem passed before the dialog had seen them.
    gBarrierSeen = 0;  // the count of an earlier run in this process
    ParkCursor();
    // Above the windows of other programs (tests run side by side on one screen), so that a
    // screenshot shows the dialog and nothing that happens to open over it; the windows it
    // owns stay above it.
    SetWindowPos(dialog_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // A hook on one thread of this process needs no module handle. It has to be in place before
    // the first step, or that step's barrier would go unseen.
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, BarrierHook, nullptr, mainThread_);
    if (!hook) return "the driver can't watch the dialog's thread";
    for (const ScriptStep& s : steps) {
        if (!IsWindow(dialog_)) {
            error_ = "the dialog closed before the step";
        } else if (Step(s) && error_.empty()) {
            continue;
        }
        error_ = "line " + std::to_string(s.line) + " (" + s.verb + "): " + error_;
        break;
    }
    UnhookWindowsHookEx(hook);
    return error_;
}

}  // namespace

// Parses and plays the script, then stores the outcome for scriptError. A script that can't be
// parsed runs no step, and its dialog is cancelled below.
void Driver::State::RunScript(HWND dialog) {
    std::vector<ScriptStep> steps;
    std::string error;
    if (ParseDialogScript(options.script, &steps, &error)) {
        ScriptRunner runner(*this, dialog, mainThread, options.timeoutMs);
        error = runner.Run(steps);
    }
    // A script that failed, or ended with the dialog still open, cancels it.
    if (IsWindow(dialog)) {
        // A step's own error is kept, since it tells more than the dialog having stayed open.
        if (error.empty()) error = "the script ended with the dialog open";
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    std::lock_guard<std::mutex> g(lock);
    scriptError = error;
}

}  // namespace qbhost
#endif
