/*
 * Runs the modal settings dialog, whose controls edit the style record in place. DialogProc passes
 * commands to Command and finished slider moves to SliderCommitted; these write the record,
 * rebuild shapes or map layers where needed, and render through RefreshPreview with flags naming
 * what changed. The tab number kept in the style's flags selects the component on show, and
 * gSession->currentComponent points at the material being edited. Handles made for the dialog live
 * in gDialog from Initialise until WM_DESTROY. A session and a style record must exist before
 * RunMainDialog opens the window.
 */
#include "ui/main_dialog.h"

// The system's LoadImage (of icons and bitmaps) is not the image list's, declared below.
#undef LoadImage

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/session.h"
#include "geometry/build_rasters.h"
#include "host/preview.h"
#include "host/proxy.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_prepare.h"
#include "maps/settings_file.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "style/style.h"
#include "ui/light_editor.h"
#include "ui/maps_panel.h"
#include "ui/model/controls_math.h"
#include "ui/preview_view.h"
#include "ui/reflection_well.h"
#include "ui/slider.h"
#include "ui/tab_strip.h"
#include "ui/ui_common.h"

namespace {

// One dialog at a time: its window and what it made for itself.
struct DialogState {
    HWND window = nullptr;
    HFONT bold = nullptr;
    HBITMAP contours[kContourCount] = {};
    HICON icons[7] = {};
    bool ending = false;  // after OK or Cancel: late notifications of the teardown change nothing
} gDialog;

// These numbers serve twice: as the buttons' control ids and as the resource ids of their icons.
const int kIconIds[7] = {IDC_MAP_TOOL, IDC_HAND_TOOL, IDC_ADD_MAP, IDC_DELETE_MAP,
                         IDC_JOIN_ROUND, IDC_JOIN_BEVEL, IDC_JOIN_MITER};
// The index is shared: 0 opacity, 1 shininess, 2 strength, 3 reflectivity, here, in
// kMaterialAttributes and in MaterialByte and SetMaterialByte. Reordering one without the others
// would make a slider edit the wrong value.
const int kMaterialSliders[4] = {IDC_OPACITY, IDC_SHININESS, IDC_STRENGTH, IDC_REFLECTIVITY};
const uint32_t kMaterialAttributes[4] = {kAttrOpacity, kAttrShininess, kAttrStrength, kAttrReflectivity};
// The position in this list is the value stored in renderMode, so inserting or reordering entries
// changes what existing styles select.
const char* const kRenderModes[10] = {"Normal",       "Color",        "Reflection",       "Opacity",
                                      "Shininess",    "Shin. Strength", "Reflectivity", "Reflection+Color",
                                      "Outer Distance", "Inner Distance"};
const char* const kLinkNames[kComponentCount] = {"Linked to Main", "Linked to Inner Bevel", "Linked to Outer Bevel"};

HWND Item(int id) { return GetDlgItem(gDialog.window, id); }
int CurrentTab() { return Style()->flags & kFlagsTabMask; }
// Must not be called on the Main tab: tab 1 gives bevels[0] and tab 2 gives bevels[1], but tab 0
// would index before the array. Callers test for kMain first.
BevelRecord& CurrentBevel() { return Style()->bevels[CurrentTab() - 1]; }
uint32_t CurrentBevelFlag() { return ComponentFlag(CurrentTab()); }

void SetSlider(int id, int32_t value) { SendMessageA(Item(id), kSliderSetValue, 0, value); }

uint8_t MaterialByte(const MaterialRecord& m, int k) {
    switch (k) {
    case 0: return uint8_t(m.colorWord >> 24);
    case 1: return m.shininess;
    case 2: return m.strength;
    default: return m.reflectivity;
    }
}
void SetMaterialByte(MaterialRecord& m, int k, uint8_t v) {
    switch (k) {
    case 0: m.colorWord = (m.colorWord & 0x00FFFFFFu) | (uint32_t(v) << 24); break;
    case 1: m.shininess = v; break;
    case 2: m.strength = v; break;
    default: m.reflectivity = v; break;
    }
}

void SetSwatchFromMaterial(const MaterialRecord& m) {
    gSession->swatch[0] = uint8_t(m.colorWord >> 16);
    gSession->swatch[1] = uint8_t(m.colorWord >> 8);
    gSession->swatch[2] = uint8_t(m.colorWord);
    InvalidateRect(Item(IDC_MATERIAL_SWATCH), nullptr, FALSE);
}

// A material changed in the attributes given: every component using it follows, and what
// changed is rebuilt and rendered.
void MaterialChanged(MaterialRecord* material, uint32_t attributes) {
    platform::ShowWaitCursor();
    // Propagation comes first because it also finds out whom the change concerns. With the default
    // links (inner to main, outer to inner), a colour change of Main's material copies it to both
    // bevels and returns 1 | 0x10000 | 0x20000 | 0x40000 = 0x70001, which then steers both the map
    // layers and the rendering.
    const uint32_t flags = PropagateMaterial(*Style(), material, attributes);
    RebuildMapLayers(flags);
    RefreshPreview(flags);
}

void UpdateZoomControls() {
    const int i = gSession->zoomIndex;
    EnableWindow(Item(IDC_ZOOM_OUT), i > 0);
    EnableWindow(Item(IDC_ZOOM_IN), i < kZoomStepCount - 1);
    char label[16];
    FormatZoomLabel(i, label, sizeof label);
    SetDlgItemTextA(gDialog.window, IDC_ZOOM_LABEL, label);
}

// The index is stored even when the view is missing or has no area; only the proxy work is skipped
// then. The proxy is placed for the new scale before it is updated, and the view is painted at
// once rather than when the message queue runs dry.
void SetZoom(int index) {
    platform::ShowWaitCursor();
    gSession->zoomIndex = int16_t(index);
    if (HWND view = Item(IDC_VIEW)) {
        RECT r;
        GetClientRect(view, &r);
        if (r.right > 0 && r.bottom > 0) {
            PlaceProxy(r.right, r.bottom);
            UpdateProxy();
        }
        InvalidateRect(view, nullptr, FALSE);
        UpdateWindow(view);
    }
    UpdateZoomControls();
}

// Fills the controls from component k and makes it the current tab. With full set the work is done
// even if k is already current, which the first showing and a loaded preset need because the
// values behind the same tab are new.
void SelectTab(int k, bool full) {
    StyleParameters* style = Style();
    const int previous = CurrentTab();
    if (!full && k == previous) return;
    style->flags = uint8_t((style->flags & ~kFlagsTabMask) | k);
    const bool bevel = k != kMain;
    // The bevel controls change visibility only when crossing between Main and a bevel; switching
    // from one bevel to the other would hide and show nothing.
    if (full || (previous == kMain) != (k == kMain))
        for (int id = IDC_BEVEL_FIRST; id <= IDC_BEVEL_LAST; ++id)
            if (HWND w = Item(id)) ShowWindow(w, bevel ? SW_SHOWNA : SW_HIDE);

    HWND link = Item(IDC_MATERIAL_LINK);
    // The list is refilled for each tab because the permitted links depend on it. An entry's item
    // data holds the link value itself, -1 for Custom or a component number, so LinkChanged need
    // not know the entries' positions.
    SendMessageA(link, CB_RESETCONTENT, 0, 0);
    LRESULT custom = SendMessageA(link, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Custom"));
    SendMessageA(link, CB_SETITEMDATA, custom, -1);
    if (style->materialLinks[k] == -1) SendMessageA(link, CB_SETCURSEL, custom, 0);
    // This is the record at the end of the link chain, not necessarily materials[k]. Editing a
    // linked tab therefore changes the owner's material, and MaterialChanged carries it to the
    // others that use it.
    gSession->currentComponent = EffectiveMaterial(*style, k);

    if (bevel) {
        const BevelRecord& b = style->bevels[k - 1];
        // A word of 0x0205, for example, has join 2 (miter) and contour number 5. The miter limit
        // can be edited for that join alone.
        const int join = (b.contourWord & kJoinMask) >> kJoinShift;
        CheckRadioButton(gDialog.window, IDC_JOIN_ROUND, IDC_JOIN_MITER, IDC_JOIN_ROUND + (join > 2 ? 2 : join));
        SetDlgItemInt(gDialog.window, IDC_MITER_LIMIT, b.miterLimit, FALSE);
        EnableWindow(Item(IDC_MITER_LIMIT), join == 2);
        CheckDlgButton(gDialog.window, IDC_FLIP_HORIZONTAL, (b.contourWord & kContourReverse) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(gDialog.window, IDC_FLIP_VERTICAL, (b.contourWord & kContourInvert) ? BST_CHECKED : BST_UNCHECKED);
        SetSlider(IDC_BEVEL_SIZE, b.size);
        SetSlider(IDC_BEVEL_DEPTH, b.depth);
    }
    InvalidateRect(Item(IDC_CONTOUR), nullptr, FALSE);

    for (int i = 0; i < kComponentCount; ++i) {
        // Leaves out the component itself and those whose chain already leads to k, as linking to
        // them would close a cycle. With the default links Main can only be Custom, while the
        // outer bevel may link to Main or to the inner bevel.
        if (i == k || LinkChainReaches(*style, i, k)) continue;
        LRESULT item = SendMessageA(link, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLinkNames[i]));
        SendMessageA(link, CB_SETITEMDATA, item, i);
        if (style->materialLinks[k] == i) SendMessageA(link, CB_SETCURSEL, item, 0);
    }
    const MaterialRecord& m = *gSession->currentComponent;
    for (int s = 0; s < 4; ++s) SetSlider(kMaterialSliders[s], PercentOfByte(MaterialByte(m, s)));
    SetSwatchFromMaterial(m);
}

// Applies a new choice in the link list. The entries stay valid afterwards: they exclude
// components whose chain reaches k, and that does not depend on where k itself links.
void LinkChanged() {
    StyleParameters* style = Style();
    HWND link = Item(IDC_MATERIAL_LINK);
    LRESULT sel = SendMessageA(link, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return;
    const int d = int(SendMessageA(link, CB_GETITEMDATA, sel, 0));
    const int k = CurrentTab();
    if (d == style->materialLinks[k]) return;
    style->materialLinks[k] = d;
    // Back to Custom, nothing needs drawing: while linked, the component's own record was kept
    // equal to the effective material by PropagateMaterial, so the sliders and the picture already
    // match it. Only the record that later edits go to changes.
    if (d < 0) {
        gSession->currentComponent = &style->materials[k];
        return;
    }
    MaterialRecord* effective = EffectiveMaterial(*style, k);
    gSession->currentComponent = effective;
    MaterialRecord& own = style->materials[k];
    uint32_t attributes = 0;
    const int order[4] = {1, 2, 3, 0};  // shininess, strength, reflectivity, then opacity
    // Comparing value by value moves just the sliders that differ and collects the attribute bits
    // of the real differences, so the rebuild is limited to them. Equal materials leave attributes
    // at 0 and nothing is rendered.
    for (int s : order)
        if (MaterialByte(*effective, s) != MaterialByte(own, s)) {
            SetMaterialByte(own, s, MaterialByte(*effective, s));
            SetSlider(kMaterialSliders[s], PercentOfByte(MaterialByte(own, s)));
            attributes |= kMaterialAttributes[s];
        }
    // Only the low 24 bits are compared, since the top byte is the opacity handled as index 0
    // above. Merging the two would report an opacity change as a colour change too.
    if ((effective->colorWord & 0xFFFFFFu) != (own.colorWord & 0xFFFFFFu)) {
        own.colorWord = (own.colorWord & 0xFF000000u) | (effective->colorWord & 0xFFFFFFu);
        SetSwatchFromMaterial(own);
        attributes |= kAttrColor;
    }
    // The owner's record is passed, not the component's own: PropagateMaterial finds the users of
    // a material by comparing addresses, so this flags the owner and everything linked to it,
    // including this component.
    if (attributes) MaterialChanged(effective, attributes);
}

// A bevel's shape changed: rebuild it, then render what the rebuild touched.
void RebuildBevel() {
    platform::ShowWaitCursor();
    if (CurrentTab() == kInnerBevel) {
        RebuildInner();
        RefreshPreview(kFlagMain | kFlagInner);
    } else {
        RebuildOuter();
        RefreshPreview(kFlagOuter);
    }
}

// Takes over the typed miter limit. Text that ParseUnsignedNumber rejects leaves the record and
// the field as they are. Otherwise the field is rewritten with the value in use even if the record
// did not change, so 9999 typed over 2500 shows 2500 again without a rebuild.
void MiterEdited() {
    if (CurrentTab() == kMain) return;
    char text[32];
    GetDlgItemTextA(gDialog.window, IDC_MITER_LIMIT, text, sizeof text);
    int32_t v;
    if (!ParseUnsignedNumber(text, &v)) return;
    if (v > kMaxMiterLimit) v = kMaxMiterLimit;
    BevelRecord& b = CurrentBevel();
    if (uint16_t(v) != b.miterLimit) {
        b.miterLimit = uint16_t(v);
        RebuildBevel();
    }
    SetDlgItemInt(gDialog.window, IDC_MITER_LIMIT, UINT(v), FALSE);
}

// The maps panel is asked first and ends the matter if it claims the slider. The material sliders
// work on any tab; the bevel sliders need a bevel tab, hence the test before CurrentBevel.
void SliderCommitted(int id, int32_t value) {
    if (MapsSliderCommitted(id, value)) return;
    for (int s = 0; s < 4; ++s)
        if (id == kMaterialSliders[s]) {
            platform::ShowWaitCursor();
            // currentComponent is the owner of the material, so a slider moved on a linked tab
            // edits the shared material rather than breaking the link.
            SetMaterialByte(*gSession->currentComponent, s, uint8_t(ByteOfPercent(value)));
            MaterialChanged(gSession->currentComponent, kMaterialAttributes[s]);
            return;
        }
    if (CurrentTab() == kMain) return;
    BevelRecord& b = CurrentBevel();
    if (id == IDC_BEVEL_SIZE && value != b.size) {
        b.size = uint16_t(value);
        RebuildBevel();
    } else if (id == IDC_BEVEL_DEPTH && value != b.depth) {
        // Depth affects only the rendering, so the bevel's shape is not rebuilt as it is for a new
        // size.
        platform::ShowWaitCursor();
        b.depth = uint16_t(value);
        RefreshPreview(CurrentBevelFlag());
    }
}

// The well was clicked: a TIFF from where the current reflection image is; one that loads
// becomes the reflection image, one that doesn't leaves it as it was.
void ChooseReflectionImage() {
    StyleParameters* style = Style();
    char name[kMaxImagePath + 1] = {0};
    if (style->reflectionImage) snprintf(name, sizeof name, "%s", style->reflectionImage->path);
    if (!AskFileName(gDialog.window, name, sizeof name, "Maps\\", "tif", "TIFF (*.TIF)", "*.tif", "Open TIFF File",
                     FileDialogMode::Open))
        return;
    ImageEntry* image = LoadImage(name, false);
    if (!image) return;
    platform::ShowWaitCursor();
    style->reflectionImage = image;
    RefreshPreview(kFlagAllComponents);
    ShowReflectionImage(Item(IDC_REFLECTION), image);
    // Comes last, when both the style and the well refer to the new image and no longer to the
    // previous one.
    DiscardOrphanImages();
}

void LoadPreset() {
    if (!AskFileName(gDialog.window, gSession->presetFileName, sizeof gSession->presetFileName, "Presets\\", "qbx",
                     "(*.QBX)", "*.qbx", "Load Quillbend Settings", FileDialogMode::Open))
        return;
    // The read replaces the maps list: the panel lets go of the old entries first.
    ForgetMaps();
    if (!ReadPresetFile(gSession->presetFileName)) {
        // The panel was emptied before the read, so it has to be filled again even though loading
        // failed.
        ShowLoadedMaps();
        platform::ShowErrorBox("Could not open Preset file!");
        return;
    }
    platform::ShowWaitCursor();
    StyleParameters* style = Style();
    // The tab number itself comes from the record just read, so comparing it with the tab shown
    // before would mean nothing; everything is refilled. This also points currentComponent at the
    // right material of the new style.
    SelectTab(CurrentTab(), true);
    for (int k = 0; k < 3; ++k) BindLightEditor(Item(IDC_LIGHT_FIRST + k), &style->lights[k]);
    InvalidateRect(Item(IDC_AMBIENT_SWATCH), nullptr, FALSE);
    ShowReflectionImage(Item(IDC_REFLECTION), style->reflectionImage);
    DiscardOrphanImages();
    // The maps read from the file are placed on the document, not yet on the rasters: they
    // stay out of the rebuilds' own map steps.
    MapEntry* maps = style->maps;
    style->maps = nullptr;
    // The outer bevel is built first, and if that fails the inner one is not attempted. The maps
    // list must be put back on the next line whatever the result, or the loaded maps would be lost
    // to the style.
    bool built = RebuildOuter() && RebuildInner();
    style->maps = maps;
    if (built && PrepareMaps(maps)) {
        uint32_t flags = 0;
        for (MapEntry* e = maps; e; e = e->next) {
            if (HasOwnPlacement(*e)) PassOnPlacement(e);
            // Keeps the attribute bits (0-7) and the component bits (16-19) and drops the rest: a
            // word of 0x00030101 adds 0x30001. The layers are then rebuilt once for the union of
            // the maps' flags.
            flags |= e->flagWord & 0xF00FFu;
        }
        RebuildMapLayers(flags);
    }
    RefreshPreview(kFlagAllComponents);
    ShowLoadedMaps();
}

void SavePreset() {
    if (!AskFileName(gDialog.window, gSession->presetFileName, sizeof gSession->presetFileName, "Presets\\", "qbx",
                     " (*.QBX)", "*.qbx", "Save Quillbend Settings", FileDialogMode::Save))
        return;
    if (!WriteSettingsFile(gSession->presetFileName)) {
        char text[300];
        // A long path is cut to fit the buffer rather than overrunning it.
        snprintf(text, sizeof text, "Could not save %s!", gSession->presetFileName);
        platform::ShowErrorBox(text);
    }
}

// Also remembers the client size in the session, from which PlaceDialog starts at the next
// opening. It can run before the preview view exists, because the MoveWindow in PlaceDialog
// already causes a WM_SIZE; that is why missing controls are skipped.
void Layout(int w, int h) {
    gSession->dialogWidth = int16_t(w);
    gSession->dialogHeight = int16_t(h);
    const DialogLayout l = LayoutForClientSize(w, h);
    if (HWND view = Item(IDC_VIEW)) MoveWindow(view, l.viewX, l.viewY, l.viewWidth, l.viewHeight, TRUE);
    for (const DialogLayout::Place& p : l.bottom)
        if (HWND item = Item(p.id)) SetWindowPos(item, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (HWND contour = Item(IDC_CONTOUR)) SetWindowPos(contour, nullptr, 0, 0, 50, 36, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(gDialog.window, nullptr, TRUE);
}

// The outer size whose client area is w × h.
SIZE OuterSize(HWND dialog, int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, DWORD(GetWindowLongA(dialog, GWL_STYLE)), FALSE, DWORD(GetWindowLongA(dialog, GWL_EXSTYLE)));
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void PlaceDialog(HWND dialog) {
    int32_t w = gSession->dialogWidth, h = gSession->dialogHeight;
    RaiseDialogSize(&w, &h);
    // For a dialog GetParent returns its owner window. Without one the desktop is the reference,
    // so there is a rectangle to position against in either case.
    HWND reference = GetParent(dialog);
    if (!reference) reference = GetDesktopWindow();
    RECT r;
    GetClientRect(reference, &r);
    MapWindowPoints(reference, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const SIZE outer = OuterSize(dialog, w, h);
    const Point32 p = DialogPosition(ScreenRect{r.left, r.top, r.right, r.bottom}, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN), outer.cx, outer.cy, GetSystemMetrics(SM_CXSIZE));
    MoveWindow(dialog, p.x, p.y, outer.cx, outer.cy, TRUE);
}

// Builds what the dialog template does not contain and fills the controls from the style.
// Returning false makes DialogProc report a memory error and end the dialog; what was made by then
// is released in WM_DESTROY.
bool Initialise(HWND dialog) {
    gDialog = DialogState{};
    gDialog.window = dialog;
    StyleParameters* style = Style();
    gSession->zoomIndex = kZoomOneToOne;
    // The light editors, bound to the style's lights, and the reflection well.
    if (!RegisterLightEditorClass() || !RegisterReflectionWellClass()) return false;
    for (int k = 0; k < 3; ++k) {
        // The three editors sit side by side at x = 258, 322 and 386, with ids counting up from
        // IDC_LIGHT_FIRST; LoadPreset and WM_SYSCOLORCHANGE find them again by those ids.
        HWND editor = CreateLightEditor(dialog, IDC_LIGHT_FIRST + k, 258 + 64 * k, 26);
        if (!editor) return false;
        BindLightEditor(editor, &style->lights[k]);
        ShowWindow(editor, SW_SHOW);
    }
    HWND well = CreateReflectionWell(dialog, IDC_REFLECTION, 462, 26);
    if (!well) return false;
    ShowReflectionImage(well, style->reflectionImage);
    ShowWindow(well, SW_SHOW);
    if (!RegisterSliderClass()) return false;
    struct SliderPlace {
        int id, x, y, track;
        SliderScale scale;
        bool visible;
    };
    const SliderPlace sliders[] = {
        {IDC_OPACITY, 84, 175, 100, SliderScale::Linear, true},      {IDC_SHININESS, 84, 193, 100, SliderScale::Linear, true},
        {IDC_STRENGTH, 84, 211, 100, SliderScale::Linear, true},     {IDC_REFLECTIVITY, 84, 229, 100, SliderScale::Linear, true},
        {IDC_MAP_AMOUNT, 84, 359, 100, SliderScale::Linear, false},  {IDC_BEVEL_DEPTH, 44, 94, 140, SliderScale::Depth, false},
        {IDC_BEVEL_SIZE, 44, 112, 140, SliderScale::Size, false}};
    for (const SliderPlace& s : sliders)
        if (!CreateSlider(dialog, s.id, s.visible, s.x, s.y, s.track, s.scale)) return false;

    LOGFONTA lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    // A dialog using the system font may answer WM_GETFONT with null; the group titles then keep
    // their normal weight.
    if (font && GetObjectA(font, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        gDialog.bold = CreateFontIndirectA(&lf);
        for (int id = IDC_MAPS_GROUP; id <= IDC_REFLECTION_GROUP; ++id)
            SendMessageA(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(gDialog.bold), FALSE);
    }
    for (int i = 0; i < 7; ++i) {
        // Loaded without LR_SHARED, so these icons belong to the dialog and ReleaseDialogResources
        // has to destroy them.
        gDialog.icons[i] = static_cast<HICON>(LoadImageA(ModuleInstance(), MAKEINTRESOURCEA(kIconIds[i]), IMAGE_ICON, 16, 16, 0));
        SendMessageA(Item(kIconIds[i]), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(gDialog.icons[i]));
    }
    gSession->viewMode = IDC_MAP_TOOL;
    CheckRadioButton(dialog, IDC_MAP_TOOL, IDC_HAND_TOOL, IDC_MAP_TOOL);
    CheckDlgButton(dialog, IDC_SHOW_PATH, (style->flags & kFlagsShowPath) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_SHOW_MAPPING, (style->flags & kFlagsShowMapping) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_SOFT_EDGES, (style->flags & kFlagsSoftEdges) ? BST_CHECKED : BST_UNCHECKED);
    // The pictures are resources with consecutive ids, in the order of the contour numbers. One
    // that fails to load stays null and is skipped when the button is drawn.
    for (int k = 0; k < kContourCount; ++k)
        gDialog.contours[k] = static_cast<HBITMAP>(
            LoadImageA(ModuleInstance(), MAKEINTRESOURCEA(IDB_CONTOUR_FIRST + k), IMAGE_BITMAP, 0, 0, 0));
    HWND render = Item(IDC_RENDER_MODE);
    for (const char* mode : kRenderModes) SendMessageA(render, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
    SendMessageA(render, CB_SETCURSEL, style->renderMode, 0);
    if (!InitMapsPanel(dialog)) return false;
    UpdateZoomControls();
    PlaceDialog(dialog);
    // Needs the sliders made above, since it sends them their values; a message to a slider that
    // does not exist yet would simply be lost. The tab strip below takes the current tab as an
    // argument instead.
    SelectTab(CurrentTab(), true);
    if (!RegisterTabStripClass()) return false;
    HWND tabs = CreateTabStrip(dialog, IDC_TABS, 2, 2, 246, 255, CurrentTab());
    if (!tabs) return false;
    // Under the template's controls: they stay visible on its panel.
    SetWindowLongA(tabs, GWL_STYLE, GetWindowLongA(tabs, GWL_STYLE) | WS_CLIPSIBLINGS);
    SetWindowPos(tabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!RegisterViewClass()) return false;
    RECT client;
    GetClientRect(dialog, &client);
    const DialogLayout l = LayoutForClientSize(client.right, client.bottom);
    if (!CreatePreviewView(dialog, IDC_VIEW, l.viewX, l.viewY, l.viewWidth, l.viewHeight)) return false;
    // Earlier size messages came before the view existed, so the final arrangement is made
    // explicitly here.
    Layout(client.right, client.bottom);
    return true;
}

void ReleaseDialogResources() {
    ReleaseSliderClassResources();
    ReleaseMapsPanel();

    if (gDialog.bold) DeleteObject(gDialog.bold);
    for (HBITMAP b : gDialog.contours)
        if (b) DeleteObject(b);
    for (HICON i : gDialog.icons)
        if (i) DestroyIcon(i);
    // Clears the handles just deleted and the window handle, so a RefreshPreview after this point
    // renders without looking for a view.
    gDialog = DialogState{};
}

void DrawSwatch(const DRAWITEMSTRUCT* d, uint8_t r, uint8_t g, uint8_t b) {
    HBRUSH brush = CreateSolidBrush(RGB(r, g, b));
    FillRect(d->hDC, &d->rcItem, brush);
    DeleteObject(brush);
}

void DrawContourButton(const DRAWITEMSTRUCT* d) {
    FillRect(d->hDC, &d->rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const int tab = CurrentTab();
    if (tab != kMain) {
        const uint16_t word = Style()->bevels[tab - 1].contourWord;
        const int n = word & kContourNumberMask;
        // A contour number without a picture leaves the button's face blank, with just the arrow.
        if (n < kContourCount && gDialog.contours[n]) {
            HDC mem = CreateCompatibleDC(d->hDC);
            HGDIOBJ old = SelectObject(mem, gDialog.contours[n]);
            const bool reverse = word & kContourReverse, invert = word & kContourInvert;
            const int x = d->rcItem.left, y = d->rcItem.top;
            SetTextColor(d->hDC, RGB(0, 0, 0));
            SetBkColor(d->hDC, RGB(255, 255, 255));
            // A negative size mirrors, and the start then has to be the last pixel: at x = 10 a
            // reversed picture starts at 41 and runs 32 pixels left to 10. Inverting mirrors
            // vertically and also swaps black and white through NOTSRCCOPY.
            StretchBlt(d->hDC, reverse ? x + 31 : x, invert ? y + 31 : y, reverse ? -32 : 32, invert ? -32 : 32, mem, 0, 0,
                       32, 32, invert ? NOTSRCCOPY : SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    }
    RECT arrow{d->rcItem.left + 32, d->rcItem.top, d->rcItem.left + 46, d->rcItem.bottom};
    DrawFrameControl(d->hDC, &arrow, DFC_SCROLL, DFCS_SCROLLDOWN | ((d->itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
}

// OK pressed with Enter leaves the focus where it was: the number being typed there is
// committed as its focus loss would have.
void CommitPendingEdits() {
    HWND focus = GetFocus();
    if (!focus) return;
    if (focus == Item(IDC_MITER_LIMIT)) return MiterEdited();
    // The miter limit is a direct child of the dialog, but a slider's number field is a child of
    // the slider, so the focused window's parent is what gets compared with the slider ids.
    HWND owner = GetParent(focus);
    for (int id : {IDC_OPACITY, IDC_SHININESS, IDC_STRENGTH, IDC_REFLECTIVITY, IDC_BEVEL_DEPTH, IDC_BEVEL_SIZE, IDC_MAP_AMOUNT})
        if (owner && owner == Item(id)) SendMessageA(owner, kSliderCommit, 0, 0);
}

// The order of the tests matters: tab clicks, then the maps panel, then the controls valid on any
// tab, and last those that need a bevel.
void Command(int id, int code, HWND control) {
    StyleParameters* style = Style();
    if (id >= IDC_TABS && id < IDC_TABS + kTabCount && control == Item(IDC_TABS)) {
        SelectTab(id - IDC_TABS, false);
        return;
    }
    if (MapsCommand(id, code, control)) return;
    switch (id) {
    case IDOK:
        // Must precede the ending flag: once that is set, DialogProc drops WM_COMMAND and
        // WM_HSCROLL, and a commit arriving that way would be lost.
        CommitPendingEdits();
        gDialog.ending = true;
        EndDialog(gDialog.window, IDOK);
        return;
    case IDCANCEL:
        gDialog.ending = true;
        EndDialog(gDialog.window, IDCANCEL);
        return;
    case IDC_LOAD: LoadPreset(); return;
    case IDC_REFLECTION: ChooseReflectionImage(); return;
    case IDC_SAVE: SavePreset(); return;
    case IDC_ZOOM_IN:
        if (gSession->zoomIndex < kZoomStepCount - 1) SetZoom(gSession->zoomIndex + 1);
        return;
    case IDC_ZOOM_OUT:
        if (gSession->zoomIndex > 0) SetZoom(gSession->zoomIndex - 1);
        return;
    case IDC_MAP_TOOL:
    case IDC_HAND_TOOL:
        CheckRadioButton(gDialog.window, IDC_MAP_TOOL, IDC_HAND_TOOL, id);
        gSession->viewMode = int16_t(id);
        return;
    case IDC_MATERIAL_LINK:
        if (code == CBN_SELCHANGE) LinkChanged();
        return;
    case IDC_RENDER_MODE:
        if (code == CBN_SELCHANGE) {
            LRESULT sel = SendMessageA(control, CB_GETCURSEL, 0, 0);
            if (sel == CB_ERR) return;
            style->renderMode = uint8_t(sel);
            RefreshPreview(kFlagAllComponents);
        }
        return;
    case IDC_SOFT_EDGES:
        platform::ShowWaitCursor();
        style->flags = uint8_t(IsDlgButtonChecked(gDialog.window, id) ? style->flags | kFlagsSoftEdges
                                                                      : style->flags & ~kFlagsSoftEdges);
        RefreshPreview(kFlagAllComponents);
        return;
    case IDC_SHOW_PATH:
    case IDC_SHOW_MAPPING: {
        const uint8_t bit = id == IDC_SHOW_PATH ? kFlagsShowPath : kFlagsShowMapping;
        style->flags = uint8_t(IsDlgButtonChecked(gDialog.window, id) ? style->flags | bit : style->flags & ~bit);
        // The two display options are read when the view paints, so the view is redrawn without
        // rendering the preview again.
        InvalidateRect(Item(IDC_VIEW), nullptr, FALSE);
        return;
    }
    case IDC_MATERIAL_SWATCH: {
        uint8_t c[4] = {gSession->swatch[0], gSession->swatch[1], gSession->swatch[2], 0};
        if (!PickColor(c)) return;
        memcpy(gSession->swatch, c, 3);
        InvalidateRect(control, nullptr, FALSE);
        platform::ShowWaitCursor();
        MaterialRecord* m = gSession->currentComponent;
        // The opacity in the top byte is kept: 0x80FFFFFF with red picked becomes 0x80FF0000.
        m->colorWord = (m->colorWord & 0xFF000000u) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
        MaterialChanged(m, kAttrColor);
        return;
    }
    case IDC_AMBIENT_SWATCH: {
        uint8_t c[4] = {style->ambientRed, style->ambientGreen, style->ambientBlue, style->reserved};
        if (!PickColor(c)) return;
        style->ambientRed = c[0], style->ambientGreen = c[1], style->ambientBlue = c[2];
        platform::ShowWaitCursor();
        InvalidateRect(control, nullptr, FALSE);
        RefreshPreview(kFlagAllComponents);
        return;
    }
    }
    // Guards what follows, because CurrentBevel is not valid on the Main tab.
    if (CurrentTab() == kMain) return;
    BevelRecord& b = CurrentBevel();
    switch (id) {
    case IDC_JOIN_ROUND:
    case IDC_JOIN_BEVEL:
    case IDC_JOIN_MITER: {
        CheckRadioButton(gDialog.window, IDC_JOIN_ROUND, IDC_JOIN_MITER, id);
        EnableWindow(Item(IDC_MITER_LIMIT), id == IDC_JOIN_MITER);
        const uint16_t join = uint16_t(id - IDC_JOIN_ROUND);
        // The radio buttons' ids follow the order of the join field, so round, bevel and miter
        // give 0, 1 and 2. Clicking the button already chosen changes nothing and skips the
        // rebuild; choosing miter turns 0x0005 into 0x0205.
        if (join != ((b.contourWord & kJoinMask) >> kJoinShift)) {
            b.contourWord = uint16_t((b.contourWord & ~kJoinMask) | (join << kJoinShift));
            RebuildBevel();
        }
        return;
    }
    case IDC_MITER_LIMIT:
        // Reacting to the loss of focus instead of each keystroke avoids rebuilding the bevel for
        // half-typed numbers.
        if (code == EN_KILLFOCUS) MiterEdited();
        return;
    case IDC_FLIP_HORIZONTAL:
    case IDC_FLIP_VERTICAL: {
        platform::ShowWaitCursor();
        InvalidateRect(Item(IDC_CONTOUR), nullptr, FALSE);
        // Both flips are read afresh from their boxes, while the contour number and the join stay.
        // A flip needs rendering only, not a new shape.
        uint16_t word = uint16_t(b.contourWord & ~(kContourReverse | kContourInvert));
        if (IsDlgButtonChecked(gDialog.window, IDC_FLIP_HORIZONTAL)) word |= kContourReverse;
        if (IsDlgButtonChecked(gDialog.window, IDC_FLIP_VERTICAL)) word |= kContourInvert;
        b.contourWord = word;
        RefreshPreview(CurrentBevelFlag());
        return;
    }
    case IDC_CONTOUR:  // the contour picker opens here
        return;
    }
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_INITDIALOG:
        if (!Initialise(dialog)) {
            SetResult(-108);  // memFullErr: a control couldn't be made
            gDialog.ending = true;
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case WM_COMMAND:
        if (gDialog.ending) return TRUE;
        Command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
        return TRUE;
    case WM_HSCROLL:
        // Commits only at the end of a slider operation, so intermediate positions cost no
        // rendering. A zero lp would mean a scroll bar of the dialog itself rather than a control.
        if (!gDialog.ending && LOWORD(wp) == kSliderEnd && lp) {
            HWND slider = reinterpret_cast<HWND>(lp);
            SliderCommitted(GetDlgCtrlID(slider), int32_t(SendMessageA(slider, kSliderGetValue, 0, 0)));
        }
        return TRUE;
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) Layout(LOWORD(lp), HIWORD(lp));
        return TRUE;
    case WM_GETMINMAXINFO: {
        const SIZE outer = OuterSize(dialog, kMinDialogWidth, kMinDialogHeight);
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize.x = outer.cx;
        info->ptMinTrackSize.y = outer.cy;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (d->CtlID == IDC_MATERIAL_SWATCH) DrawSwatch(d, gSession->swatch[0], gSession->swatch[1], gSession->swatch[2]);
        else if (d->CtlID == IDC_AMBIENT_SWATCH)
            DrawSwatch(d, Style()->ambientRed, Style()->ambientGreen, Style()->ambientBlue);
        else if (d->CtlID == IDC_CONTOUR) DrawContourButton(d);
        return TRUE;
    }
    case WM_SYSCOLORCHANGE:
        for (int k = 0; k < 3; ++k) RedrawLightEditor(Item(IDC_LIGHT_FIRST + k));
        RedrawReflectionWell(Item(IDC_REFLECTION));
        if (HWND s = Item(IDC_BEVEL_SIZE)) SendMessageA(s, WM_SYSCOLORCHANGE, wp, lp);
        return FALSE;
    case WM_DESTROY: ReleaseDialogResources(); return FALSE;
    }
    return FALSE;
}

int CALLBACK FoundFont(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Zero stops the enumeration: one match is enough.
    return 0;
}

// The callback runs only if the family is installed, so found stays false otherwise. The zeroed
// record keeps the copied name terminated even when it is cut to LF_FACESIZE - 1 characters.
bool FontExists(HDC dc, const char* family) {
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    strncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExA(dc, &lf, FoundFont, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

}  // namespace

// Renders the components and attributes in flags into the proxy and shows the result at once.
// Without a dialog window just the rendering happens.
void RefreshPreview(uint32_t flags) {
    RenderIntoProxy(flags);
    if (HWND view = gDialog.window ? Item(IDC_VIEW) : nullptr) {
        InvalidateRect(view, nullptr, FALSE);
        UpdateWindow(view);
    }
}

bool RunMainDialog() {
    if (!gSession || !Style()) return false;
    HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    int templateId = IDD_MAIN_PLAIN;
    // The template depends on which interface font is installed, the first one found winning; with
    // neither font, or no information context, the plain template is used.
    if (ic && FontExists(ic, "Photoshop Small")) templateId = IDD_MAIN_PS_SMALL;
    else if (ic && FontExists(ic, "AdobeSm")) templateId = IDD_MAIN_ADOBE_SM;
    if (ic) DeleteDC(ic);
    hostapi::FilterRecord* fr = CurrentFilterRecord();
    HWND owner = fr && fr->platformData ? reinterpret_cast<HWND>(fr->platformData->hwnd) : nullptr;
    INT_PTR r = DialogBoxParamA(ModuleInstance(), MAKEINTRESOURCEA(templateId), owner, DialogProc, 0);
    // The classes go with the dialog (its windows are gone now): a host may unload the module
    // before the next opening, and a class left behind would name a procedure that is gone.
    for (const char* name : {"SliderWnd", "TabWnd", "ViewClass"}) UnregisterClassA(name, ModuleInstance());
    // Cancel and a dialog that could not be created both give false. Edits were written into the
    // style record as they were made, so the result tells the caller only how the dialog ended.
    return r == IDOK;
}
