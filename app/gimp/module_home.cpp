/*
 * Sets up the user's own folder that the module is loaded from and lists the installed presets.
 * PrepareModuleHome finds the module installed beside the plug-in, copies it and any missing
 * textures into GIMP's personal folder, and fills in the ModuleHome whose installed path
 * InstalledPresets reads, so it has to run first.
 */
#include "gimp/module_home.h"

#include <libgimp/gimp.h>

#include <algorithm>
#include <filesystem>

#include "host/image_io.h"
#include "host/module_files.h"
#include "host/module_loader.h"

namespace fs = std::filesystem;

namespace qbgimp {

bool PrepareModuleHome(const char* argv0, ModuleHome* home, std::string* error) {
    std::string installed = qbhost::ModuleBesideProgram(argv0);
    if (installed.empty())
        return *error = "Quillbend.so is missing beside the plug-in; install the plug-in again (scripts/install-gimp).", false;
    home->installed = qbhost::FolderOf(installed);
    gchar* folder = gimp_personal_rc_file("quillbend");
    // The slash matters: file and folder names are appended to this path directly.
    home->folder = std::string(folder) + "/";
    g_free(folder);
    home->module = home->folder + "Quillbend.so";
    std::error_code ec;
    // Makes the parent folder too; folders that already exist are no error.
    fs::create_directories(home->folder + "Maps", ec);
    if (ec) return *error = "Could not make the folder " + home->folder + "Maps: " + ec.message(), false;

    // A copy that can't be read, as on the first run, counts as changed and is written.
    std::vector<uint8_t> fresh, current;
    std::string why;
    if (!qbhost::ReadWholeFile(installed, &fresh, &why)) return *error = why, false;
    // A changed module replaces the copy by a rename, so a process still running the old copy
    // keeps it.
    if (!qbhost::ReadWholeFile(home->module, &current, &why) || current != fresh)
        if (!qbhost::WriteFileAtomically(home->module, fresh.data(), fresh.size(), &why)) return *error = why, false;

    // Textures the user has not got yet; the user's own files are never replaced.
    for (fs::directory_iterator it(home->installed + "Maps", ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string target = home->folder + "Maps/" + it->path().filename().string();
        if (!fs::exists(target, ec) && !qbhost::CopyFileAtomically(it->path().string(), target, &why))
            return *error = why, false;
    }
    return true;
}

std::vector<std::string> InstalledPresets(const ModuleHome& home) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing folder sets ec and skips the loop, leaving the list empty.
    for (fs::directory_iterator it(home.installed + "Presets", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".qbx") out.push_back(it->path().string());
    // Directory order is unspecified; sorting keeps the dialog's list steady.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qbgimp
