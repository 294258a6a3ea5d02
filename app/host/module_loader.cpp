/*
 * Maps a filter module into the process and gathers what the host needs to call it: the property
 * list, the terminology where there is one, and the entry point. Load goes in that order because
 * the property list says whether to look for terminology and names the entry point. Both lists are
 * copied into the object's own vectors, while the entry and message sink pointers lead into the
 * module's code and hold only as long as the handle is open. A failure after the library is mapped
 * goes through Unload, so no handle or half-filled list is left behind.
 */
#include "host/module_loader.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace qbhost {

namespace {
#if defined(_WIN32)
std::string LastErrorText() {
    char buf[256] = {0};
    DWORD code = GetLastError();
    // Inserts are ignored because system messages may hold placeholders such as %1 and no
    // arguments are passed for them.
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                        0, buf, sizeof buf, nullptr))
        snprintf(buf, sizeof buf, "error %lu", static_cast<unsigned long>(code));
    // System messages end in a line break, which would split the one-line error.
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}
#endif

// stat follows symbolic links, so a link to a file passes and a folder does not.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

Module::~Module() { Unload(); }

// Can be called repeatedly: with no handle it only resets the fields. path_ is kept, so path()
// still names the last module tried.
void Module::Unload() {
    if (handle_) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
    handle_ = nullptr;
    entry_ = nullptr;
    messageSink_ = nullptr;
    propertyBytes_.clear();
    properties_ = PropertyList{};
    terminologyBytes_.clear();
    hasTerminology_ = false;
}

bool Module::Load(const std::string& path, std::string* error) {
    // The previous module is dropped first, so it is gone even if the new one fails to load.
    Unload();
    path_ = path;
    if (!IsRegularFile(path)) return *error = path + ": no such module file", false;
#if defined(_WIN32)
    // No "missing DLL" boxes from the system while loading a broken module.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The altered search path makes the system look for the module's own dependencies in the
    // module's folder instead of the program's.
    HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error mode belongs to the whole process, so it is put back before the result is looked
    // at.
    SetErrorMode(oldMode);
    if (!m) return *error = path + ": cannot load the module: " + LastErrorText(), false;
    handle_ = m;
    HRSRC res = FindResourceA(m, MAKEINTRESOURCEA(hostapi::kPropertyListResourceId), "PiPL");
    HGLOBAL loaded = res ? LoadResource(m, res) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = res ? SizeofResource(m, res) : 0;
    if (!bytes) {
        Unload();
        return *error = path + ": the module has no property list (resource PiPL 16000)", false;
    }
    propertyBytes_.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
#else
    // dlopen searches the system's library folders for a name without a slash, so "a.so" is passed
    // as "./a.so". RTLD_NOW makes unresolved functions fail here rather than in the middle of a
    // later call.
    void* h = dlopen(path.find('/') == std::string::npos ? ("./" + path).c_str() : path.c_str(),
                     RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        return *error = path + ": cannot load the module: " + (why ? why : "unknown error"), false;
    }
    handle_ = h;
    auto list = reinterpret_cast<hostapi::PropertyListProc>(dlsym(h, hostapi::kPropertyListProcName));
    if (!list) {
        Unload();
        return *error = path + ": the module has no property list (no " +
                        hostapi::kPropertyListProcName + " export)", false;
    }
    uint32_t size = 0;
    const uint8_t* bytes = list(&size);
    if (!bytes) {
        Unload();
        return *error = path + ": the module gave no property list", false;
    }
    propertyBytes_.assign(bytes, bytes + size);
    // Optional: a module without this export still loads, and the sink stays null.
    messageSink_ = reinterpret_cast<hostapi::SetMessageSinkProc>(dlsym(h, hostapi::kSetMessageSinkProcName));
#endif
    std::string why;
    if (!ParsePropertyList(propertyBytes_.data(), propertyBytes_.size(), &properties_, &why)) {
        Unload();
        return *error = path + ": " + why, false;
    }
    // The terminology is the resource the property list names.
    if (properties_.hasTerminology) {
#if defined(_WIN32)
        HMODULE m = static_cast<HMODULE>(handle_);
        HRSRC terms = FindResourceA(m, MAKEINTRESOURCEA(properties_.terminologyId), "aete");
        HGLOBAL termsLoaded = terms ? LoadResource(m, terms) : nullptr;
        // Terminology that is named but not found is no error; hasTerminology_ just stays false.
        if (const void* termBytes = termsLoaded ? LockResource(termsLoaded) : nullptr) {
            const auto* b = static_cast<const uint8_t*>(termBytes);
            terminologyBytes_.assign(b, b + SizeofResource(m, terms));
            hasTerminology_ = true;
        }
#else
        if (auto terms = reinterpret_cast<hostapi::PropertyListProc>(dlsym(handle_, hostapi::kTerminologyProcName))) {
            uint32_t termSize = 0;
            if (const uint8_t* b = terms(&termSize)) {
                terminologyBytes_.assign(b, b + termSize);
                hasTerminology_ = true;
            }
        }
#endif
    }
    if (properties_.kind != hostapi::Code("8BFM")) {
        // Taken before Unload, which resets properties_; the entry point's name below is copied
        // for the same reason.
        std::string kind = FourCCText(properties_.kind);
        Unload();
        return *error = path + ": not a filter module (kind '" + kind + "')", false;
    }
    if (properties_.entryPoint.empty()) {
        Unload();
        return *error = path + ": the property list names no entry point", false;
    }
#if defined(_WIN32)
    entry_ = reinterpret_cast<hostapi::PluginMainProc>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), properties_.entryPoint.c_str())));
#else
    entry_ = reinterpret_cast<hostapi::PluginMainProc>(dlsym(handle_, properties_.entryPoint.c_str()));
#endif
    if (!entry_) {
        std::string name = properties_.entryPoint;
        Unload();
        return *error = path + ": the entry point \"" + name + "\" named by the property list is not exported", false;
    }
    return true;
}

std::string ModuleBesideProgram(const char* argv0) {
    std::string self;
#if defined(_WIN32)
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // A result equal to the buffer size means the path was cut short, so it is not used.
    if (n > 0 && n < sizeof buf) self.assign(buf, n);
    const char* name = "Quillbend.8bf";
#else
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero; the length comes from its result.
    if (n > 0) self.assign(buf, size_t(n));
    const char* name = "Quillbend.so";
#endif
    // Without a path from the system the command name serves; if that has no slash, the current
    // folder is searched.
    if (self.empty() && argv0) self = argv0;
    size_t slash = self.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : self.substr(0, slash + 1);
    std::string candidate = folder + name;
    return IsRegularFile(candidate) ? candidate : "";
}

}  // namespace qbhost
