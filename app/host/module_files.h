// The files the module keeps beside itself: its remembered settings "default.qbd" and the
// "Maps" folder of texture images. The host only ever copies these files as bytes; what is
// in a settings file is the module's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbhost {

constexpr const char* kDefaultSettingsName = "default.qbd";

// The folder part of a module path, with its separator ("" for a bare file name: the
// current folder).
std::string FolderOf(const std::string& path);
std::string DefaultSettingsOf(const std::string& modulePath);
std::string MapsFolderOf(const std::string& modulePath);

// Copies the bytes of one file to another through a temporary file beside the target.
bool CopyFileAtomically(const std::string& from, const std::string& to, std::string* error);

// Keeps the module's remembered settings as they are: takes their bytes (or their absence)
// when made, and puts them back when destroyed, so that runs made for a demonstration leave
// the user's settings alone.
class SettingsKeeper {
public:
    explicit SettingsKeeper(const std::string& modulePath);
    ~SettingsKeeper();
    SettingsKeeper(const SettingsKeeper&) = delete;
    SettingsKeeper& operator=(const SettingsKeeper&) = delete;

private:
    std::string path_;
    enum class State { Absent, Kept, Unreadable } state_ = State::Absent;
    std::vector<uint8_t> bytes_;
};

}  // namespace qbhost
