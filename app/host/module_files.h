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

// Which file a name stands for and when it last changed: a file replaced through a temporary
// file, or written again, gets another stamp.
struct FileStamp {
    bool exists = false;
    uint64_t volume = 0, index = 0, modified = 0, size = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// A folder of one run's own beside which the module finds its remembered settings: a copy of
// the module, with the module's Maps and Presets folders
// reachable from it. Settings put there reach the module without touching the user's, and runs
// at the same time each have their own. Removed with its contents when destroyed, after
// anything saved into its Presets folder was put in the module's own.
class PrivateModuleFolder {
public:
    PrivateModuleFolder() = default;
    ~PrivateModuleFolder();
    PrivateModuleFolder(const PrivateModuleFolder&) = delete;
    PrivateModuleFolder& operator=(const PrivateModuleFolder&) = delete;

    bool Make(const std::string& modulePath, std::string* error);
    const std::string& module() const { return module_; }  // the module's path in the folder

private:
    struct Mirror {  // a folder copied in where it could not be linked
        std::string from, to;
        std::vector<std::pair<std::string, FileStamp>> copied;
    };
    bool Reach(const std::string& name, std::string* error);

    std::string folder_, module_, original_;
    std::vector<std::string> links_;
    std::vector<Mirror> mirrors_;
};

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
