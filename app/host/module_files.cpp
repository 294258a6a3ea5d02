#include "host/module_files.h"

#include <cstdio>
#include <sys/stat.h>

#include "host/image_io.h"

namespace qbhost {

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
