// POSIX services: messages go to the message sink (or standard error), the
// dialog size lives in a small file in the user's configuration folder.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "resources/resources.h"

namespace platform {

namespace {
MessageSink gSink = nullptr;

// The standard error line leaves kind out; only a sink gets to see it.
void Show(const char* caption, const char* text, int32_t kind) {
    if (gSink)
        gSink(caption, text, kind);
    else
        fprintf(stderr, "%s: %s\n", caption, text);
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped: if 4096 of
// 10000 bytes are taken, p moves on by 4096 and 5904 remain. A size of 0 succeeds without a call.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        // A signal that interrupts the call before any byte is written is no failure. This test
        // must stay ahead of the next one, which would end the write.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}
}  // namespace

// No windows here: the owner is of no use.
void SetHostWindow(const hostapi::PlatformData*) {}

void SetMessageSink(MessageSink sink) { gSink = sink; }

bool LoadModuleString(int id, char* buf, size_t size) {
    const char* s = BuiltInString(id);
    if (!s || size == 0) return false;
    // The text goes in as an argument, so a percent sign in it is printed as it stands; text that
    // is too long is cut and still terminated.
    snprintf(buf, size, "%s", s);
    return true;
}

void ShowStringMessage(int id, Icon icon) {
    char text[256];
    if (id <= 0 || !LoadModuleString(id, text, sizeof text)) return;
    Show("Quillbend", text, icon == Icon::Stop ? 1 : 2);
}

void ShowErrorBox(const char* text) { Show("Error", text, 1); }

void ShowAboutBox() { Show("About Quillbend", kAboutText, 0); }

bool ModuleFileName(char* buf, size_t size) {
    // Looking up the address of a function in this module gives the module's own file, not that of
    // the host program that loaded it.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFileName), &info) || !info.dli_fname) return false;
    char resolved[4096];
    // Links and relative parts are resolved where possible; otherwise the loader's name serves as
    // it is.
    const char* name = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    if (strlen(name) >= size || strlen(name) > 266) return false;
    snprintf(buf, size, "%s", name);
    return true;
}

// Cuts the file name after its last slash: "/opt/qb/mod.so" becomes "/opt/qb/".
bool ModuleFolder(char* buf, size_t size) {
    if (!ModuleFileName(buf, size)) return false;
    char* slash = strrchr(buf, '/');
    if (!slash) return false;
    slash[1] = 0;
    return true;
}

// As on Windows, only "no such file" and "no such folder" mean missing: a folder, or a name
// that can't be queried for another reason, exists and fails later where it is opened.
bool FileExists(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const char* path, void* (*allocate)(size_t), void** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only a regular file has a size that tells how much there is to read; a folder or a pipe
    // fails here.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t n = ok ? size_t(st.st_size) : 0;
    // An empty file still asks for one byte, so that a null block means failure and nothing else.
    char* p = ok ? static_cast<char*>(allocate(n ? n : 1)) : nullptr;
    size_t got = 0;
    while (p && got < n) {
        ssize_t r = read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        // A result of 0 is the end of the file, come sooner than the size promised.
        if (r <= 0) break;
        got += size_t(r);
    }
    close(fd);
    if (!p) return false;
    *data = p;
    *size = got;  // a file that shrank while being read gives what was there
    return true;
}

bool WriteFileAtomically(const char* path, const void* data, size_t size) {
    size_t len = strlen(path);
    // The suffix and its terminator take 8 of the 16 extra bytes.
    char* temp = static_cast<char*>(malloc(len + 16));
    if (!temp) return false;
    snprintf(temp, len + 16, "%s.XXXXXX", path);
    // Fills in the X's in place and creates the file under that name. It lies beside the target
    // because rename can't cross file systems.
    int fd = mkstemp(temp);
    if (fd < 0) {
        free(temp);
        return false;
    }
    // The file keeps the permissions it had; a new one gets those a newly created file would
    // (mkstemp makes it private to the owner).
    struct stat old;
    mode_t mode;
    if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data, size) && fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp, path) == 0;
    if (!ok) unlink(temp);
    free(temp);
    return ok;
}

bool RemoveFile(const char* path) { return unlink(path) == 0; }

// "Software\Veltrane\Quillbend\1.0" becomes <config>/Veltrane/Quillbend/1.0/registry, one
// "name=value" line per value.
namespace {
// Builds the file's path from XDG_CONFIG_HOME or, when that is unset or empty, from .config in the
// home folder. With create set, it also makes the folders.
bool RegistryPath(char* buf, size_t size, bool create) {
    const char* base = getenv("XDG_CONFIG_HOME");
    char home[1024];
    if (!base || !*base) {
        const char* h = getenv("HOME");
        if (!h || !*h) return false;
        snprintf(home, sizeof home, "%s/.config", h);
        base = home;
    }
    // Parents come before children, since mkdir makes one level at a time; the empty part is the
    // base folder itself.
    const char* parts[] = {"", "/Veltrane", "/Veltrane/Quillbend", "/Veltrane/Quillbend/1.0"};
    for (const char* part : parts) {
        snprintf(buf, size, "%s%s", base, part);
        if (create && !IsDirectory(buf) && mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
    }
    snprintf(buf, size, "%s/Veltrane/Quillbend/1.0/registry", base);
    return true;
}
}  // namespace

// True means that the file could be opened; a value that is absent or has no digits leaves the
// caller's variable as it was.
bool ReadDialogSize(int16_t* width, int16_t* height) {
    char path[1200];
    if (!RegistryPath(path, sizeof path, false)) return false;
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        unsigned long v;
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* end;
        v = strtoul(eq + 1, &end, 10);
        if (end == eq + 1) continue;
        // Undoes the writer's unsigned form: -1 is stored as 65535 and comes back as -1.
        if (strcmp(line, "Dialog Width") == 0) *width = int16_t(uint16_t(v));
        if (strcmp(line, "Dialog Height") == 0) *height = int16_t(uint16_t(v));
    }
    fclose(f);
    return true;
}

bool WriteDialogSize(int16_t width, int16_t height) {
    char path[1200];
    if (!RegistryPath(path, sizeof path, true)) return false;
    char text[96];
    int n = snprintf(text, sizeof text, "Dialog Width=%u\nDialog Height=%u\n", unsigned(uint16_t(width)),
                     unsigned(uint16_t(height)));
    return WriteFileAtomically(path, text, size_t(n));
}

void ShowWaitCursor() {}

int ProcessorCount() {
    cpu_set_t set;
    // The affinity mask counts only the processors this process may use; the number online is the
    // fallback when the mask can't be had.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

bool EnvironmentValue(const char* name, char* buf, size_t size) {
    const char* v = getenv(name);
    // A variable that is set but empty counts as found and gives an empty string.
    if (!v || size == 0) return false;
    snprintf(buf, size, "%s", v);
    return true;
}

namespace {
struct ThreadStart {
    void (*work)(void*);
    void* context;
};
void* ThreadMain(void* p) {
    const ThreadStart* start = static_cast<const ThreadStart*>(p);
    start->work(start->context);
    return nullptr;
}
}  // namespace

namespace {

constexpr int kMostPoolThreads = 255;

// The kept threads and the round of work they are offered. A round offers `seats` runners of
// work(context); the caller runs it too, then takes back the seats no thread took and waits for
// those that did: the work shares itself out, so it is done whoever ran it.
struct Pool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;  // kept threads: seats offered, or the end
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;  // the caller: the last runner returned
    pthread_t threads[kMostPoolThreads];
    int started = 0;
    bool quit = false;
    void (*work)(void*) = nullptr;
    void* context = nullptr;
    int seats = 0;
    int running = 0;
    // Read without the lock by any thread that asks whether the pool is its own.
    std::atomic<pthread_t> owner{};
    std::atomic<bool> open{false};
    int depth = 0;        // the owner's
    bool inRound = false;  // the owner's: work of a round nested in a round starts its own threads
};
Pool gPool;

void* PoolMain(void*) {
    Pool& p = gPool;
    pthread_mutex_lock(&p.lock);
    for (;;) {
        while (!p.quit && p.seats == 0) pthread_cond_wait(&p.wake, &p.lock);
        if (p.quit) break;
        --p.seats;
        ++p.running;
        void (*work)(void*) = p.work;
        void* context = p.context;
        pthread_mutex_unlock(&p.lock);
        work(context);
        pthread_mutex_lock(&p.lock);
        if (--p.running == 0) pthread_cond_signal(&p.done);
    }
    pthread_mutex_unlock(&p.lock);
    return nullptr;
}

bool PoolIsMine() {
    return gPool.open.load(std::memory_order_acquire) && pthread_equal(gPool.owner.load(std::memory_order_relaxed), pthread_self());
}

void RunOnPool(int extra, void (*work)(void*), void* context) {
    Pool& p = gPool;
    p.inRound = true;
    pthread_mutex_lock(&p.lock);
    while (p.started < extra && p.started < kMostPoolThreads &&
           pthread_create(&p.threads[p.started], nullptr, PoolMain, nullptr) == 0)
        ++p.started;
    p.work = work;
    p.context = context;
    p.seats = extra < p.started ? extra : p.started;
    pthread_cond_broadcast(&p.wake);
    pthread_mutex_unlock(&p.lock);
    work(context);
    pthread_mutex_lock(&p.lock);
    p.seats = 0;
    while (p.running > 0) pthread_cond_wait(&p.done, &p.lock);
    pthread_mutex_unlock(&p.lock);
    p.inRound = false;
}

}  // namespace

void OpenThreadPool() {
    Pool& p = gPool;
    if (PoolIsMine()) {
        ++p.depth;
        return;
    }
    pthread_mutex_lock(&p.lock);
    if (!p.open.load(std::memory_order_relaxed)) {
        p.owner.store(pthread_self(), std::memory_order_relaxed);
        p.depth = 1;
        p.open.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&p.lock);
}

void CloseThreadPool() {
    Pool& p = gPool;
    if (!PoolIsMine() || --p.depth > 0) return;
    pthread_mutex_lock(&p.lock);
    p.quit = true;
    pthread_cond_broadcast(&p.wake);
    pthread_mutex_unlock(&p.lock);
    for (int i = 0; i < p.started; ++i) pthread_join(p.threads[i], nullptr);
    pthread_mutex_lock(&p.lock);
    p.started = 0;
    p.quit = false;
    p.open.store(false, std::memory_order_release);
    pthread_mutex_unlock(&p.lock);
}

void RunOnThreads(int extra, void (*work)(void*), void* context) {
    if (extra > 0 && PoolIsMine() && !gPool.inRound) {
        RunOnPool(extra, work, context);
        return;
    }
    constexpr int kMost = 255;
    pthread_t threads[kMost];
    ThreadStart start{work, context};
    int started = 0;
    for (int i = 0; i < extra && i < kMost; ++i) {
        if (pthread_create(&threads[started], nullptr, ThreadMain, &start) != 0) break;
        ++started;
    }
    work(context);
    for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
}

}  // namespace platform
