#include "host/module_files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/image_io.h"

namespace qbhost {

namespace fs = std::filesystem;

FileStamp StampOf(const std::string& path) {
    FileStamp s;
#if defined(_WIN32)
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return s;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        s.exists = true;
        s.volume = info.dwVolumeSerialNumber;
        s.index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        s.modified = uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
        s.size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    }
    CloseHandle(h);
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.volume = uint64_t(st.st_dev);
    s.index = uint64_t(st.st_ino);
    s.modified = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
    s.size = uint64_t(st.st_size);
#endif
    return s;
}

namespace {
// A file in another place: a hard link where the system makes one, else a copy.
bool LinkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (!ec) return true;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}
}  // namespace

bool PrivateModuleFolder::Make(const std::string& modulePath, std::string* error) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return *error = "no folder for temporary files: " + ec.message(), false;
#if defined(_WIN32)
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
        fs::path p = base / ("quillbend-run-" + std::to_string(pid) + "-" + std::to_string(now % 1000000007u) + "-" +
                             std::to_string(++counter));
        if (fs::create_directory(p, ec)) folder_ = p.string();
    }
    if (folder_.empty()) return *error = base.string() + ": cannot make a folder for the run", false;
    original_ = modulePath;
    // A copy, not a link: a system that knows the file already loaded would hand back that
    // module, which looks for its settings where it was loaded from.
    fs::path module = fs::path(folder_) / fs::path(modulePath).filename();
    if (!fs::copy_file(modulePath, module, ec) || ec)
        return *error = modulePath + ": cannot copy the module for the run", false;
    module_ = module.string();
    return Reach("Maps", error) && Reach("Presets", error);
}

// The module's folder of that name, reachable from the run's folder: a link to it, or where
// links can't be made a copy whose new and changed files go back when the run is over.
bool PrivateModuleFolder::Reach(const std::string& name, std::string* error) {
    std::error_code ec;
    fs::path real = fs::absolute(fs::path(FolderOf(original_) + name), ec);
    if (ec || !fs::is_directory(real, ec)) return true;  // the module has none
    fs::path here = fs::path(folder_) / name;
    fs::create_directory_symlink(real, here, ec);
    if (!ec) {
        links_.push_back(here.string());
        return true;
    }
    Mirror m{real.string(), here.string(), {}};
    if (!fs::create_directory(here, ec)) return *error = here.string() + ": cannot make the folder", false;
    for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        fs::path to = here / it->path().filename();
        if (!LinkOrCopy(it->path(), to)) return *error = it->path().string() + ": cannot copy it for the run", false;
        m.copied.emplace_back(to.string(), StampOf(to.string()));
    }
    mirrors_.push_back(std::move(m));
    return true;
}

PrivateModuleFolder::~PrivateModuleFolder() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::string error;
    for (const Mirror& m : mirrors_)
        for (fs::directory_iterator it(m.to, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string file = it->path().string();
            FileStamp now = StampOf(file);
            bool same = false;
            for (const auto& [copied, stamp] : m.copied) same = same || (copied == file && stamp == now);
            if (!same && !CopyFileAtomically(file, (fs::path(m.from) / it->path().filename()).string(), &error))
                fprintf(stderr, "quillbend: could not keep %s: %s\n", file.c_str(), error.c_str());
        }
    // The links go first, on their own, so that removing the folder never reaches through them.
    for (const std::string& link : links_) fs::remove(link, ec);
    fs::remove_all(folder_, ec);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string DefaultSettingsOf(const std::string& modulePath) { return FolderOf(modulePath) + kDefaultSettingsName; }
std::string MapsFolderOf(const std::string& modulePath) { return FolderOf(modulePath) + "Maps"; }

bool CopyFileAtomically(const std::string& from, const std::string& to, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(from, &bytes, error)) return false;
    return WriteFileAtomically(to, bytes.data(), bytes.size(), error);
}

SettingsKeeper::SettingsKeeper(const std::string& modulePath) : path_(DefaultSettingsOf(modulePath)) {
    struct stat st;
    std::string error;
    if (stat(path_.c_str(), &st) != 0) state_ = State::Absent;
    else state_ = ReadWholeFile(path_, &bytes_, &error) ? State::Kept : State::Unreadable;
}

SettingsKeeper::~SettingsKeeper() {
    std::string error;
    if (state_ == State::Kept) {
        if (!WriteFileAtomically(path_, bytes_.data(), bytes_.size(), &error))
            fprintf(stderr, "quillbend: could not put back the module's settings: %s\n", error.c_str());
    } else if (state_ == State::Absent) {
        remove(path_.c_str());
    }  // a file we could not read is one we could not put back either: it stays as the run left it
}

}  // namespace qbhost
