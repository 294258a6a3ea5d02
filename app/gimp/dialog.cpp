/*
 * Shows a modal GTK dialog in which a person tries settings on a snapshot of the image and accepts
 * or drops them. One DialogState on RunDialog's stack is shared by the signal handlers. A pick in
 * the combo or the file button goes through Choose, which loads the settings and invalidates the
 * preview; the preview's signal then calls Draw, which gets its pixels from Render. Nothing here
 * writes to the image: the caller receives the settings, and only after OK.
 */
#include "gimp/dialog.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <cstdlib>
#include <map>

namespace qbgimp {

namespace {

// With ok false, layer stays empty and message holds the reason; with ok true, message may still
// carry text the module gave.
struct Rendered {
    bool ok = false;
    std::vector<uint8_t> layer;  // the drawable's layout
    std::string message;
};

// The first three pointers borrow RunDialog's arguments. GTK's handlers hold the address of this
// object, so it must not move or die before the dialog is destroyed.
struct DialogState {
    const Snapshot* snapshot;
    qbhost::Module* module;
    const ModuleHome* home;
    std::vector<std::string> presets;
    Settings settings;
    std::map<std::string, Rendered> cache;  // by settings file
    std::vector<uint8_t> original;
    GtkWidget *dialog = nullptr, *preview = nullptr, *combo = nullptr, *chooser = nullptr, *status = nullptr;
    // True while the code itself changes the combo or the file button, so a handler called by that
    // change returns at once instead of taking it for a new choice.
    bool updating = false;
    bool drawn = false;
    std::string screenshot;
};

const Rendered& Render(DialogState& st) {
    auto found = st.cache.find(st.settings.path);
    if (found != st.cache.end()) return found->second;
    Rendered r;
    std::string error;
    std::unique_ptr<qbhost::Document> doc = MakeDocument(*st.snapshot, &error);
    if (!doc) {
        r.message = error;
    } else {
        qbhost::FilterOutcome out = qbgimp::Render(*st.module, *st.home, *doc, st.settings, true, nullptr);
        r.ok = out.result == 0;
        r.message = MessageText(out.messages);
        if (r.ok) r.layer = LayerBytes(*st.snapshot, *doc);
    }
    // Returns the entry in the map, not the local; std::map keeps references valid when later
    // entries are added. Failed runs are kept too, so they are not repeated.
    return st.cache[st.settings.path] = std::move(r);
}

void Draw(GimpPreview* preview, DialogState* st) {
    const Rendered& r = Render(*st);
    const std::vector<uint8_t>& pixels = r.ok ? r.layer : st->original;
    gtk_label_set_text(GTK_LABEL(st->status), r.ok ? (r.message.empty() ? "" : r.message.c_str())
                                                   : ("Nothing to preview: " + r.message).c_str());
    int x = 0, y = 0, w = 0, h = 0;
    gimp_preview_get_position(preview, &x, &y);
    gimp_preview_get_size(preview, &w, &h);
    const Snapshot& s = *st->snapshot;
    // Derived from the buffer's size: 20000 bytes for a 100 by 50 layer give 4 bytes a pixel. An
    // empty buffer gives 0 and ends the draw below.
    size_t bpp = pixels.size() / (size_t(s.layerW) * size_t(s.layerH));
    if (x < 0 || y < 0 || x + w > s.layerW || y + h > s.layerH || bpp == 0) return;
    // Passes the first visible pixel with the row length of the whole layer. For a layer 100 wide
    // at 4 bytes a pixel, x = 10 and y = 2 start at byte (200 + 10) * 4 = 840, and rows are 400
    // bytes apart.
    gimp_preview_draw_buffer(preview, &pixels[(size_t(y) * size_t(s.layerW) + size_t(x)) * bpp], int(size_t(s.layerW) * bpp));
    st->drawn = true;
}

// When a file fails to load, the settings stay as they were, so a following OK returns the last
// choice that did load.
void Choose(DialogState* st, const std::string& file) {
    std::string error;
    Settings s;
    if (!LoadSettings(file, &s, &error)) {
        gtk_label_set_text(GTK_LABEL(st->status), error.c_str());
        return;
    }
    st->settings = std::move(s);
    gimp_preview_invalidate(GIMP_PREVIEW(st->preview));
}

void OnPreset(GtkComboBox* combo, DialogState* st) {
    if (st->updating) return;
    int i = gtk_combo_box_get_active(combo);
    if (i < 0) return;
    st->updating = true;
    gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(st->chooser));
    st->updating = false;
    // Entry 0 is the remembered settings, passed as an empty path; entry 3 is presets[2].
    Choose(st, i == 0 ? "" : st->presets[size_t(i - 1)]);
}

void OnFile(GtkFileChooserButton* button, DialogState* st) {
    if (st->updating) return;
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(button));
    if (!file) return;
    std::string path = file;
    g_free(file);
    st->updating = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(st->combo), -1);
    st->updating = false;
    Choose(st, path);
}

// For the documentation and its test: a picture of the dialog once the preview shows the
// result, then Cancel.
gboolean TakeScreenshot(gpointer data) {
    auto* st = static_cast<DialogState*>(data);
    static int waited = 0;
    // Runs on a 200 ms timer, where TRUE asks for another call. At the 100th call without a drawn
    // preview, after about 20 seconds, the picture is taken anyway.
    if (!st->drawn && ++waited < 100) return TRUE;
    gdk_window_process_all_updates();
    GdkWindow* window = gtk_widget_get_window(st->dialog);
    int w = 0, h = 0;
    gdk_drawable_get_size(window, &w, &h);
    GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, 0, 0, 0, 0, w, h);
    if (!shot || !gdk_pixbuf_save(shot, st->screenshot.c_str(), "png", nullptr, nullptr))
        g_printerr("quillbend: could not save %s\n", st->screenshot.c_str());
    if (shot) g_object_unref(shot);
    gtk_dialog_response(GTK_DIALOG(st->dialog), GTK_RESPONSE_CANCEL);
    return FALSE;
}

}  // namespace

bool RunDialog(const Snapshot& snapshot, qbhost::Module& module, const ModuleHome& home, Settings* settings) {
    gimp_ui_init("quillbend", FALSE);
    // A preview large enough to judge a bevel by (GIMP's previews are 200 pixels by default).
    gtk_rc_parse_string("style \"quillbend-preview\" { GimpPreview::size = 480 }\n"
                        "class \"GimpPreview\" style \"quillbend-preview\"");
    DialogState st;
    st.snapshot = &snapshot;
    st.module = &module;
    st.home = &home;
    st.presets = InstalledPresets(home);
    st.settings = *settings;
    {
        std::string unused;
        if (auto doc = MakeDocument(snapshot, &unused)) st.original = LayerBytes(snapshot, *doc);
    }
    if (const char* shot = getenv("QUILLBEND_GIMP_SCREENSHOT")) st.screenshot = shot;

    st.dialog = gimp_dialog_new("Quillbend", "quillbend", nullptr, GtkDialogFlags(0), gimp_standard_help_func,
                                "plug-in-quillbend", GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OK,
                                GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(st.dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, -1);
    gimp_window_set_transient(GTK_WINDOW(st.dialog));

    GtkWidget* vbox = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(st.dialog))), vbox, TRUE, TRUE, 0);

    st.preview = gimp_drawable_preview_new_from_drawable_id(snapshot.layer);
    gtk_box_pack_start(GTK_BOX(vbox), st.preview, TRUE, TRUE, 0);
    // Draw writes to st.status, which is made further down, so the preview must not be invalidated
    // before that label exists.
    g_signal_connect(st.preview, "invalidated", G_CALLBACK(Draw), &st);

    GtkWidget* table = gtk_table_new(2, 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(vbox), table, FALSE, FALSE, 0);

    st.combo = gtk_combo_box_new_text();
    gtk_combo_box_append_text(GTK_COMBO_BOX(st.combo), "Remembered settings");
    // Stays -1 for a file that is not among the installed presets; that one is shown in the file
    // button.
    int active = settings->path.empty() ? 0 : -1;
    for (size_t i = 0; i < st.presets.size(); ++i) {
        std::string name = st.presets[i].substr(st.presets[i].find_last_of('/') + 1);
        // InstalledPresets returns .qbx files only, so dropping four characters takes off the
        // extension: "Gold.qbx" shows as "Gold".
        gtk_combo_box_append_text(GTK_COMBO_BOX(st.combo), name.substr(0, name.size() - 4).c_str());
        if (st.presets[i] == settings->path) active = int(i + 1);
    }
    gimp_table_attach_aligned(GTK_TABLE(table), 0, 0, "_Style:", 0.0, 0.5, st.combo, 1, FALSE);

    st.chooser = gtk_file_chooser_button_new("Choose a Quillbend settings file", GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Presets and recorded styles (*.qbx, *.qbrec)");
    gtk_file_filter_add_pattern(filter, "*.qbx");
    gtk_file_filter_add_pattern(filter, "*.qbrec");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(st.chooser), filter);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(st.chooser), (home.installed + "Presets").c_str());
    gimp_table_attach_aligned(GTK_TABLE(table), 0, 1, "Settings _file:", 0.0, 0.5, st.chooser, 1, FALSE);

    st.status = gtk_label_new("");
    gtk_misc_set_alignment(GTK_MISC(st.status), 0.0, 0.5);
    gtk_label_set_line_wrap(GTK_LABEL(st.status), TRUE);
    gtk_box_pack_start(GTK_BOX(vbox), st.status, FALSE, FALSE, 0);

    // The first choice is set before the handlers are connected, so showing it doesn't load the
    // settings again.
    st.updating = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(st.combo), active);
    if (active < 0 && !settings->path.empty())
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(st.chooser), settings->path.c_str());
    st.updating = false;
    g_signal_connect(st.combo, "changed", G_CALLBACK(OnPreset), &st);
    g_signal_connect(st.chooser, "file-set", G_CALLBACK(OnFile), &st);

    gtk_widget_show_all(st.dialog);
    if (!st.screenshot.empty()) g_timeout_add(200, TakeScreenshot, &st);
    bool ok = gimp_dialog_run(GIMP_DIALOG(st.dialog)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(st.dialog);
    if (ok) *settings = st.settings;
    return ok;
}

}  // namespace qbgimp
