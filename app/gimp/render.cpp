/*
 * Loads a settings file and runs the module on a document with it. LoadSettings picks the kind by
 * file extension and keeps the file's raw bytes. Render then writes a preset where the private
 * module copy keeps its remembered settings, or hands a descriptor over for replay, and adds
 * nothing for the remembered kind. The outcome carries the module's messages, which MessageText
 * joins into one text.
 */
#include "gimp/render.h"

#include <memory>

#include "host/descriptors.h"
#include "host/image_io.h"
#include "host/module_files.h"

namespace qbgimp {

namespace {
// The text is lowercased but the tail is not, so the tail must be given in lower case: "A.QBX"
// matches ".qbx".
bool EndsWith(const std::string& s, const char* tail) {
    std::string t = tail;
    if (s.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}
}  // namespace

bool LoadSettings(const std::string& file, Settings* out, std::string* error) {
    // Filled apart from *out, which therefore stays untouched on failure.
    Settings s;
    s.path = file;
    if (file.empty()) return *out = s, true;
    if (EndsWith(file, ".qbx")) s.kind = Settings::Preset;
    else if (EndsWith(file, ".qbrec")) s.kind = Settings::Descriptor;
    else return *error = file + " is neither a Quillbend preset (.qbx) nor a recorded style (.qbrec).", false;
    std::string why;
    if (!qbhost::ReadWholeFile(file, &s.bytes, &why)) return *error = "Could not read the settings file: " + why, false;
    if (s.kind == Settings::Descriptor) {
        // Parsed as a check; the entries are dropped and Render replays the raw bytes.
        std::vector<qbhost::DescriptorEntry> entries;
        if (!qbhost::ParseDescriptor(s.bytes, &entries, &why))
            return *error = file + " is not a recorded Quillbend style (" + why + ").", false;
    }
    *out = std::move(s);
    return true;
}

qbhost::FilterOutcome Render(qbhost::Module& module, const ModuleHome& home, qbhost::Document& document,
                             const Settings& settings, bool keepRemembered, qbhost::ProgressSink progress) {
    std::unique_ptr<qbhost::SettingsKeeper> keep;
    // Made before the preset is written, so that the user's settings are put back and not the
    // preset.
    if (keepRemembered) keep = std::make_unique<qbhost::SettingsKeeper>(home.module);
    qbhost::FilterRun run;
    run.progressSink = progress;
    if (settings.kind == Settings::Preset) {
        std::string why;
        if (!qbhost::WriteFileAtomically(qbhost::DefaultSettingsOf(home.module), settings.bytes.data(),
                                         settings.bytes.size(), &why)) {
            qbhost::FilterOutcome failed;
            failed.result = 1;
            failed.messages.push_back({"Error", "Could not use the preset: " + why, 1});
            return failed;
        }
    }
    if (settings.kind == Settings::Descriptor) run.replay = settings.bytes;
    return qbhost::RunFilter(module, document, run);
}

std::string MessageText(const std::vector<qbhost::Message>& messages) {
    std::string s;
    for (const qbhost::Message& m : messages) s += (s.empty() ? "" : "\n") + m.text;
    return s;
}

}  // namespace qbgimp
