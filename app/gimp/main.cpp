// plug-in-quillbend: GIMP 2.10 as a host of the native module. The plug-in builds the
// module's document from the image, runs the module through the same host services as the
// quillbend command, and writes the result back as one undo step.
#include <libgimp/gimp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "gimp/dialog.h"
#include "gimp/gimp_document.h"
#include "gimp/module_home.h"
#include "gimp/render.h"
#include "host/image_io.h"

namespace {

constexpr const char* kProcedure = "plug-in-quillbend";

void Query() {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Layer (or layer mask) to paint on")},
        {GIMP_PDB_STRING, const_cast<gchar*>("settings"),
         const_cast<gchar*>("A preset (.qbx) or a recorded style (.qbrec); empty for the remembered settings")},
    };
    gimp_install_procedure(kProcedure, "Paint a lit, bevelled 3-D style along the active path",
                           "Paints Quillbend's main face, inner bevel and outer bevel along the image's active "
                           "path into the layer, with the remembered settings, a preset or a recorded style.",
                           "Quillbend", "Quillbend", "2024", "Quillbend...", "RGB*, GRAY*", GIMP_PLUGIN,
                           G_N_ELEMENTS(args), 0, args, nullptr);
    gimp_plugin_menu_register(kProcedure, "<Image>/Filters/Decor");
}

void Progress(int32_t done, int32_t total) {
    if (total > 0) gimp_progress_update(double(done) / double(total));
}

// The settings file last used, for the last-values run mode and the dialog's first choice.
std::string LastSettings() {
    char path[4096] = {0};
    if (gimp_get_data_size(kProcedure) == sizeof path) gimp_get_data(kProcedure, path);
    path[sizeof path - 1] = 0;
    return path;
}
void RememberSettings(const std::string& file) {
    char path[4096] = {0};
    snprintf(path, sizeof path, "%s", file.c_str());
    gimp_set_data(kProcedure, path, sizeof path);
}

// For tests: in the folder QUILLBEND_GIMP_RECORDS names, under the active path's name, every
// path's records one after another (as `quillbend paths -o` writes them), and the selection
// and layer mask exactly as the module gets them (GIMP's own export turns mask values into
// perceptual ones).
void DumpInputs(int32_t image, const qbgimp::Snapshot& s) {
    const char* folder = getenv("QUILLBEND_GIMP_RECORDS");
    int32_t active = gimp_image_get_active_vectors(image);
    if (!folder || !*folder || active < 0) return;
    gchar* name = gimp_item_get_name(active);
    std::string base = std::string(folder) + "/" + (name ? name : "path");
    g_free(name);
    std::vector<uint8_t> all;
    for (const auto& p : s.paths) all.insert(all.end(), p.begin(), p.end());
    std::string error;
    bool ok = qbhost::WriteFileAtomically(base + ".records", all.data(), all.size(), &error);
    if (ok && s.hasSelection) ok = qbhost::WriteImage(base + ".selection.png", s.selection, &error);
    if (ok && s.mask >= 0) ok = qbhost::WriteImage(base + ".layer-mask.png", s.layerMask, &error);
    if (!ok) g_printerr("quillbend: %s\n", error.c_str());
}

// *shown: the reason is already in a message.
GimpPDBStatusType Run(GimpRunMode mode, int32_t image, int32_t drawable, std::string file, std::string* error,
                      bool* shown) {
    if (mode == GIMP_RUN_WITH_LAST_VALS) file = LastSettings();
    if (mode == GIMP_RUN_INTERACTIVE && file.empty()) file = LastSettings();
    qbgimp::ModuleHome home;
    qbgimp::Settings settings;
    qbgimp::Snapshot snapshot;
    if (!qbgimp::PrepareModuleHome(nullptr, &home, error)) return GIMP_PDB_EXECUTION_ERROR;
    if (!qbgimp::LoadSettings(file, &settings, error)) {
        // A remembered file that has gone since is no reason to refuse the dialog.
        if (mode != GIMP_RUN_INTERACTIVE) return GIMP_PDB_CALLING_ERROR;
        settings = qbgimp::Settings{};
        error->clear();
    }
    if (!qbgimp::TakeSnapshot(image, drawable, &snapshot, error)) return GIMP_PDB_EXECUTION_ERROR;
    DumpInputs(image, snapshot);
    qbhost::Module module;
    if (!module.Load(home.module, error)) return GIMP_PDB_EXECUTION_ERROR;
    if (mode == GIMP_RUN_INTERACTIVE && !qbgimp::RunDialog(snapshot, module, home, &settings)) return GIMP_PDB_CANCEL;

    std::unique_ptr<qbhost::Document> doc = qbgimp::MakeDocument(snapshot, error);
    if (!doc) return GIMP_PDB_EXECUTION_ERROR;
    gimp_progress_init("Quillbend");
    qbhost::FilterOutcome out = qbgimp::Render(module, home, *doc, settings, false, Progress);
    for (const qbhost::Message& m : out.messages) gimp_message(m.text.c_str());
    if (out.result != 0) {
        *error = qbgimp::MessageText(out.messages);
        *shown = !error->empty();
        if (error->empty()) *error = "Quillbend ended with result " + std::to_string(out.result) + "; the image is unchanged.";
        return GIMP_PDB_EXECUTION_ERROR;
    }
    if (qbgimp::WriteBack(snapshot, *doc) && snapshot.highPrecision)
        gimp_message("Quillbend works with 8 bits per channel: the image was converted to 8-bit gamma integer "
                     "precision (Edit > Undo restores it).");
    gimp_progress_update(1.0);
    if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    RememberSettings(settings.path);
    return GIMP_PDB_SUCCESS;
}

void RunProcedure(const gchar*, gint nparams, const GimpParam* param, gint* nreturn, GimpParam** returned) {
    static GimpParam values[2];
    static std::string error;
    *nreturn = 1;
    *returned = values;
    values[0].type = GIMP_PDB_STATUS;
    gegl_init(nullptr, nullptr);
    if (nparams < 3) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    auto mode = GimpRunMode(param[0].data.d_int32);
    std::string file = nparams >= 4 && param[3].data.d_string ? param[3].data.d_string : "";
    error.clear();
    bool shown = false;
    GimpPDBStatusType status = GIMP_PDB_EXECUTION_ERROR;
    // Nothing may leave through GIMP's C frames; the host's services throw when the host itself
    // runs out of memory.
    try {
        status = Run(mode, param[1].data.d_image, param[2].data.d_drawable, file, &error, &shown);
    } catch (const std::exception& e) {
        error = std::string("Quillbend could not finish: ") + e.what();
        shown = false;
    }
    values[0].data.d_status = status;
    if (!error.empty() && status != GIMP_PDB_SUCCESS) {
        // A script receives the reason; a person sees it once, in a message.
        if (mode == GIMP_RUN_NONINTERACTIVE) {
            values[1].type = GIMP_PDB_STRING;
            values[1].data.d_string = const_cast<gchar*>(error.c_str());
            *nreturn = 2;
        } else if (!shown) {
            gimp_message(error.c_str());
        }
    }
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, RunProcedure};

MAIN()
