// One run of the module on a document with the settings the user chose: the remembered ones,
// a preset (which, as in the module's own dialog, becomes the remembered setting) or a
// recorded descriptor replayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gimp/module_home.h"
#include "host/run_filter.h"

namespace qbgimp {

struct Settings {
    enum Kind { Remembered, Preset, Descriptor } kind = Remembered;
    std::string path;
    std::vector<uint8_t> bytes;
};

// "" is the remembered settings; a .qbx file a preset, a .qbrec file a descriptor. False with
// a message for the user when the file can't be read or is neither.
bool LoadSettings(const std::string& file, Settings* out, std::string* error);

// keepRemembered: the module's remembered settings are put back afterwards (previews).
qbhost::FilterOutcome Render(qbhost::Module& module, const ModuleHome& home, qbhost::Document& document,
                             const Settings& settings, bool keepRemembered, qbhost::ProgressSink progress);

// The module's messages as one text, one message a line.
std::string MessageText(const std::vector<qbhost::Message>& messages);

}  // namespace qbgimp
