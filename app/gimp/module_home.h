// Where the plug-in keeps the module it runs. The module remembers its last settings beside
// itself; so that they belong to this GIMP user and never to a module file another process
// shares, the plug-in runs a copy kept in its folder of GIMP's personal directory
// (~/.config/GIMP/2.10/quillbend), refreshed from the installed module when that changes,
// with the installed Maps copied in beside it.
#pragma once

#include <string>
#include <vector>

namespace qbgimp {

struct ModuleHome {
    std::string installed;  // the installed folder: module, Maps, Presets (with a separator)
    std::string folder;     // the private folder (with a separator)
    std::string module;     // the private copy of the module
};

// False with a message when the installed module is missing or can't be copied.
bool PrepareModuleHome(const char* argv0, ModuleHome* home, std::string* error);

// The installed presets (*.qbx), sorted by name.
std::vector<std::string> InstalledPresets(const ModuleHome& home);

}  // namespace qbgimp
