/*
 * Lets the user add, delete and edit the style's texture maps in the main dialog. MapsCommand and
 * MapsSliderCommitted take the control messages, change the selected MapEntry and have the layers
 * and preview redrawn. The entries live in the style's linked list, and list box rows carry raw
 * pointers to them as item data, so a row must go before its entry is freed. gSession->currentMap
 * is the entry the controls show, and ShowMapPanel fills them from it. InitMapsPanel must run
 * first, because the controls are found through gPanel.dialog.
 */
#include "ui/maps_panel.h"

#include <cstring>

// The image list's LoadImage, not the system's macro of that name.
#undef LoadImage

#include "core/session.h"
#include "maps/background_image.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_transform.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "style/style.h"
#include "ui/main_dialog.h"
#include "ui/model/controls_math.h"
#include "ui/model/maps_math.h"
#include "ui/ui_common.h"

namespace {

// AddMap stores the chosen menu command in the new entry's flag word, so this value ends up as
// flag bits there and is not a mere menu id.
constexpr UINT kAddBackground = 0x1001;
constexpr int kLabelSize = kMaxImagePath + 32;

// The dialog handle is borrowed; the menu is owned and destroyed by ReleaseMapsPanel.
struct Panel {
    HWND dialog = nullptr;
    HMENU addMenu = nullptr;
} gPanel;

HWND Item(int id) { return GetDlgItem(gPanel.dialog, id); }
MapEntry* Current() { return gSession->currentMap; }
// Returns a reference to the list head, so that appending to an empty list or unlinking the first
// entry changes the style itself.
MapEntry*& MapList() { return Style()->maps; }
HWND List() { return Item(IDC_MAPS_LIST); }

// The view's map overlay follows the current map.
void RepaintView() {
    if (HWND view = Item(IDC_VIEW)) InvalidateRect(view, nullptr, FALSE);
}

bool IsBackground(const MapEntry& m) { return (m.flagWord & kMapBackground) != 0; }

// A position of -1 appends. LB_INSERTSTRING does not sort, so rows keep the order of the linked
// list. If the insertion fails, the negative result is not used as an index.
void AddLabel(HWND box, const MapEntry* m, int position) {
    char label[kLabelSize];
    MapLabel(*m, label, sizeof label);
    const LRESULT item = SendMessageA(box, LB_INSERTSTRING, WPARAM(position), reinterpret_cast<LPARAM>(label));
    if (item >= 0) SendMessageA(box, LB_SETITEMDATA, WPARAM(item), reinterpret_cast<LPARAM>(m));
}

void FillList() {
    HWND box = List();
    SendMessageA(box, LB_RESETCONTENT, 0, 0);
    for (MapEntry* m = MapList(); m; m = m->next) AddLabel(box, m, -1);
}

// Walks a run of ids, so the panel's controls must stay numbered consecutively from IDC_MAP_MAIN
// to IDC_MAP_ALPHA_AS_RGB. Ids without a control are skipped.
void ShowPanelControls(bool show) {
    for (int id = IDC_MAP_MAIN; id <= IDC_MAP_ALPHA_AS_RGB; ++id)
        if (HWND w = Item(id)) ShowWindow(w, show ? SW_SHOWNA : SW_HIDE);
}

void Check(int id, bool on) { CheckDlgButton(gPanel.dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(int id, bool on) { EnableWindow(Item(id), on ? TRUE : FALSE); }

// Controls are shown or hidden just on a change between no current map and some current map. Code
// that clears currentMap directly must therefore hide the controls itself, as DeleteMap does.
void ShowMapPanel(MapEntry* m) {
    if (!m) {
        if (Current()) ShowPanelControls(false);
        gSession->currentMap = nullptr;
        return;
    }
    if (!Current()) ShowPanelControls(true);
    const uint32_t f = m->flagWord;
    Check(IDC_MAP_MAIN, f & kFlagMain);
    Check(IDC_MAP_INNER, f & kFlagInner);
    Check(IDC_MAP_OUTER, f & kFlagOuter);
    Check(IDC_MAP_INVERT, f & kMapInvert);
    Check(IDC_MAP_ALPHA_AS_RGB, f & kMapAlphaAsRGB);
    // A stored output above 2 is shown as 2, which keeps the id inside the group of three radio
    // buttons. The entry's flag word is not changed.
    const uint32_t output = AlphaOutput(f) > 2 ? 2 : AlphaOutput(f);
    CheckRadioButton(gPanel.dialog, IDC_MAP_ALPHA_IMAGE, IDC_MAP_ALPHA_OPAQUE, int(IDC_MAP_ALPHA_IMAGE + output));
    // The clamp serves the slider alone; an amount outside 0 to 255 stays in the entry until the
    // user commits a new one.
    SendMessageA(Item(IDC_MAP_AMOUNT), kSliderSetValue, 0, PercentOfByte(m->amount < 0 ? 0 : m->amount > 255 ? 255 : m->amount));

    HWND combo = Item(IDC_MAP_MAPPING);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Custom"));
    const bool image = m->image != nullptr;
    if (IsBackground(*m)) {
        Enable(IDC_MAP_IMAGE, false);
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
        Enable(IDC_MAP_MAPPING, false);
        for (int id = IDC_MAP_ALPHA_IMAGE; id <= IDC_MAP_ALPHA_AS_RGB; ++id) Enable(id, true);
    } else {
        for (int id = IDC_MAP_ALPHA_IMAGE; id <= IDC_MAP_ALPHA_AS_RGB; ++id) Enable(id, image);
        Enable(IDC_MAP_MAPPING, image);
        Enable(IDC_MAP_IMAGE, true);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Fit"));
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Tile"));
        // For modes below kMappingShared the combo index equals the mode, in the order Custom,
        // Fit, Tile. ChooseMapping depends on the same order when it reads the selection back.
        if (!m->mapping.entry && m->mapping.mode < kMappingShared) SendMessageA(combo, CB_SETCURSEL, m->mapping.mode, 0);
        // Maps that may share their placement follow the three fixed items. Some entries are
        // skipped, so an index says nothing about the place in the list; the item data holds the
        // pointer.
        for (MapEntry* other = MapList(); other; other = other->next) {
            if (!MayShareWith(MapList(), m, other)) continue;
            char label[kLabelSize];
            MapLabel(*other, label, sizeof label);
            const LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
            if (item < 0) continue;
            SendMessageA(combo, CB_SETITEMDATA, WPARAM(item), reinterpret_cast<LPARAM>(other));
            if (m->mapping.entry == other) SendMessageA(combo, CB_SETCURSEL, WPARAM(item), 0);
        }
    }
    if (image) {
        // Without an alpha plane there is nothing to take alpha from, so these two choices are
        // disabled again after the loops above enabled them.
        const bool alpha = AlphaPlane(*m->image) != nullptr;
        Enable(IDC_MAP_ALPHA_IMAGE, alpha);
        Enable(IDC_MAP_ALPHA_AS_RGB, alpha);
        char label[kLabelSize], base[kLabelSize];
        MapLabel(*m, label, sizeof label);
        // The label's part after " - " is the base name; a Background map shows its own.
        const char* dash = strstr(label, " - ");
        strncpy(base, dash ? dash + 3 : m->image->path, sizeof base - 1);
        // strncpy writes no terminator when the source fills the whole limit.
        base[sizeof base - 1] = 0;
        SetDlgItemTextA(gPanel.dialog, IDC_MAP_IMAGE, base);
    } else {
        SetDlgItemTextA(gPanel.dialog, IDC_MAP_IMAGE, "Invalid Image");
    }
    // Set last, because the test above needs the previous current map to know whether the controls
    // are still hidden.
    gSession->currentMap = m;
}

void Render(uint32_t flags) {
    RebuildMapLayers(flags);
    RefreshPreview(flags);
}

// LB_SETCURSEL sends no LBN_SELCHANGE, so the panel is updated here by hand. An index outside the
// list gives LB_ERR and empties the panel.
void SelectItem(int index) {
    SendMessageA(List(), LB_SETCURSEL, WPARAM(index), 0);
    const LRESULT data = SendMessageA(List(), LB_GETITEMDATA, WPARAM(index), 0);
    ShowMapPanel(data == LB_ERR ? nullptr : reinterpret_cast<MapEntry*>(data));
}

bool AskMapImage(char* name, size_t size) {
    return AskFileName(gPanel.dialog, name, size, "Maps\\", "tif", "(*.TIF)", "*.tif", "Choose Map Image",
                       FileDialogMode::Open);
}

// Places the map at the image's own size with its top left corner at the origin: 640 by 480 gets
// its centre at 320, 240. The entry must have an image.
void PlaceOnImage(MapEntry* m) {
    m->width = m->image->width;
    m->height = m->image->height;
    m->angle = 0;
    m->centerX = m->width / 2;
    m->centerY = m->height / 2;
}

// The entry stays outside the style's list until it has an image, so a cancelled file dialog or a
// failed load just releases it.
void AddMap() {
    RECT r;
    GetWindowRect(Item(IDC_ADD_MAP), &r);
    // TPM_RETURNCMD makes the call return the chosen command instead of sending WM_COMMAND; 0
    // means the menu was dismissed.
    const UINT command = UINT(TrackPopupMenu(gPanel.addMenu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON,
                                             r.right, r.top, 0, gPanel.dialog, nullptr));
    if (!command) return;
    MapEntry* m = NewMapEntry();
    if (!m) return;
    m->amount = 255;
    m->flagWord = command | kFlagAllComponents;
    m->mapping = MapMapping{kMappingCustom, nullptr};
    if (command == kAddBackground) {
        m->image = BackgroundImage();
    } else {
        char name[kMaxImagePath + 1] = "";
        if (AskMapImage(name, sizeof name)) m->image = LoadImage(name, MapNeedsIntensity(m->flagWord));
    }
    if (!m->image) {
        ReleaseMapList(&m);
        return;
    }
    platform::ShowWaitCursor();
    if (!AlphaPlane(*m->image))
        m->flagWord = (m->flagWord & ~kMapAlphaOutputMask) | (kAlphaOutputOpaque << kMapAlphaOutputShift);
    PlaceOnImage(m);
    if (command == kAddBackground) {
        // A render rectangle that starts below zero shifts the background by that distance. With
        // renderRect[1] at -20, a centre of 320 becomes 340. Element 1 goes with X and element 0
        // with Y.
        if (gSession->renderRect[1] < 0) m->centerX -= float(gSession->renderRect[1]);
        if (gSession->renderRect[0] < 0) m->centerY -= float(gSession->renderRect[0]);
    }
    // Entry and row are both appended, so the last row is the new map and list order still matches
    // row order.
    AppendMapEntry(&MapList(), m);
    AddLabel(List(), m, -1);
    const LRESULT count = SendMessageA(List(), LB_GETCOUNT, 0, 0);
    SendMessageA(List(), LB_SETCURSEL, WPARAM(count - 1), 0);
    Enable(IDC_DELETE_MAP, true);
    ShowMapPanel(m);
    ComputeMapTransform(m);
    ApplyMap(m);
    RefreshPreview(m->flagWord);
}

void DeleteMap() {
    const LRESULT sel = SendMessageA(List(), LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR) return;
    MapEntry* m = reinterpret_cast<MapEntry*>(SendMessageA(List(), LB_GETITEMDATA, WPARAM(sel), 0));
    platform::ShowWaitCursor();
    SendMessageA(List(), LB_DELETESTRING, WPARAM(sel), 0);
    // Must come before the release, or maps sharing this placement would keep a pointer to a freed
    // entry.
    UntieSharers(MapList(), m);
    for (MapEntry** link = &MapList(); *link; link = &(*link)->next)
        if (*link == m) {
            *link = m->next;
            break;
        }
    if (!MapList()) Enable(IDC_DELETE_MAP, false);
    // Nothing may show or point at the entry once it is gone.
    if (Current() == m) gSession->currentMap = nullptr, ShowPanelControls(false);
    // Saved now because the entry is gone by the time its components are rendered again.
    const uint32_t flags = m->flagWord;
    // ReleaseMapList takes a whole list; cutting the link keeps the entries that followed this one
    // out of it.
    m->next = nullptr;
    ReleaseMapList(&m);
    Render(flags);
    // Selects the row above the deleted one: deleting row 3 selects row 2. Deleting row 0 selects
    // the row that moved up into its place.
    const int next = sel > 0 ? int(sel) - 1 : 0;
    if (MapList()) SelectItem(next);
    else ShowMapPanel(nullptr);
    DiscardOrphanImages();
    RepaintView();
}

// A failed load keeps the map as it was: its image, placement and sharers stay (the image
// list has said why).
void ChooseImage() {
    MapEntry* m = Current();
    if (!m || IsBackground(*m)) return;
    char name[kMaxImagePath + 1] = "";
    // Starts the file dialog in the current image's folder. The copy has a fixed length, so path
    // must hold at least kMaxImagePath + 1 bytes.
    if (m->image) memcpy(name, m->image->path, sizeof name);
    if (!AskMapImage(name, sizeof name)) return;
    ImageEntry* image = LoadImage(name, MapNeedsIntensity(m->flagWord));
    if (!image || image == m->image) return;
    platform::ShowWaitCursor();
    // An entry that had no image takes its size from the new one; otherwise the new image fills
    // the area the old one had.
    if (!m->image) {
        m->width = image->width;
        m->height = image->height;
    }
    m->image = image;
    if (!AlphaPlane(*image) && AlphaOutput(m->flagWord) == kAlphaOutputImageAlpha)
        m->flagWord = (m->flagWord & ~kMapAlphaOutputMask) | (kAlphaOutputOpaque << kMapAlphaOutputShift);
    // A tile's size comes from its image, so it is placed anew and the result handed to the maps
    // that share it. Other mappings keep their placement.
    if (!m->mapping.entry && m->mapping.mode == kMappingTile) {
        PlaceOnImage(m);
        ComputeMapTransform(m);
        RebuildMapLayers(PassOnPlacement(m));
    } else {
        ComputeMapTransform(m);
        RebuildMapLayers(m->flagWord);
    }
    RefreshPreview(m->flagWord);
    const LRESULT sel = SendMessageA(List(), LB_GETCURSEL, 0, 0);
    // A list box cannot change a row's text, so the row is deleted and inserted again at the same
    // index. Deleting it also drops the selection, which is set again.
    if (sel != LB_ERR) {
        SendMessageA(List(), LB_DELETESTRING, WPARAM(sel), 0);
        AddLabel(List(), m, int(sel));
        SendMessageA(List(), LB_SETCURSEL, WPARAM(sel), 0);
    }
    ShowMapPanel(m);
    DiscardOrphanImages();
    RepaintView();
}

// A map that borrows its placement from another entry does not count, whatever its mode.
bool IsFitOrTile(const MapEntry& m) {
    return !m.mapping.entry && (m.mapping.mode == kMappingFit || m.mapping.mode == kMappingTile);
}

// Needs a current map; MapsCommand checks that before calling.
void ToggleComponent(int id) {
    MapEntry* m = Current();
    const uint32_t toggled = id == IDC_MAP_MAIN ? kFlagMain : id == IDC_MAP_INNER ? kFlagInner : kFlagOuter;
    platform::ShowWaitCursor();
    m->flagWord = IsDlgButtonChecked(gPanel.dialog, id) ? m->flagWord | toggled : m->flagWord & ~toggled;
    uint32_t passed = 0;
    if (IsFitOrTile(*m) && ToggleReplacesMap(m->flagWord, toggled)) {
        PlaceFitOrTile(m);
        passed = PassOnPlacement(m);
    }
    // The toggled component is named even when its bit was just cleared, so that it gets drawn
    // without the map. Example: for a map on main and outer, unchecking outer renders outer and
    // leaves main alone, unless the passed-on placement adds it.
    Render((m->flagWord & ~kMapComponentMask) | toggled | passed);
    RepaintView();
}

void ToggleFlag(int id, uint32_t bit) {
    MapEntry* m = Current();
    platform::ShowWaitCursor();
    m->flagWord = IsDlgButtonChecked(gPanel.dialog, id) ? m->flagWord | bit : m->flagWord & ~bit;
    Render(m->flagWord);
}

// Can be reached without a current map, unlike the toggles, hence the null test. The output value
// is the button's distance from IDC_MAP_ALPHA_IMAGE, so the button ids must follow the order of
// the output values.
void ChooseAlphaOutput(int id) {
    CheckRadioButton(gPanel.dialog, IDC_MAP_ALPHA_IMAGE, IDC_MAP_ALPHA_OPAQUE, id);
    MapEntry* m = Current();
    const uint32_t output = uint32_t(id - IDC_MAP_ALPHA_IMAGE);
    if (!m || !m->image || output == AlphaOutput(m->flagWord)) return;
    platform::ShowWaitCursor();
    m->flagWord = (m->flagWord & ~kMapAlphaOutputMask) | (output << kMapAlphaOutputShift);
    // The image may have been loaded without an intensity plane, so one is made before rendering
    // uses it.
    if (output == kAlphaOutputIntensity) MakeIntensityPlane(m->image);
    Render(m->flagWord);
}

void ChooseMapping(HWND combo) {
    MapEntry* m = Current();
    const LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return;
    platform::ShowWaitCursor();
    if (sel < LRESULT(kMappingShared)) {
        m->mapping = MapMapping{uint32_t(sel), nullptr};
        // Going to Custom drops the tie to another map but keeps the present placement, so there
        // is nothing to redraw.
        if (sel == LRESULT(kMappingCustom)) return;
        PlaceFitOrTile(m);
        const uint32_t flags = PassOnPlacement(m);
        Render(flags);
    } else {
        MapEntry* owner = reinterpret_cast<MapEntry*>(SendMessageA(combo, CB_GETITEMDATA, WPARAM(sel), 0));
        if (!owner || !MayShareWith(MapList(), m, owner)) return;
        // Copies the owner's placement by value; the pointer in mapping records the tie between
        // the two.
        m->width = owner->width, m->height = owner->height;
        m->centerX = owner->centerX, m->centerY = owner->centerY;
        m->angle = owner->angle;
        m->mapping = MapMapping{kMappingShared, owner};
        Render(PassOnPlacement(m));
    }
    RepaintView();
}

}  // namespace

// After a false return the menu may already exist in gPanel; ReleaseMapsPanel destroys it.
bool InitMapsPanel(HWND dialog) {
    gPanel = Panel{};
    gPanel.dialog = dialog;
    gSession->currentMap = nullptr;
    gPanel.addMenu = CreatePopupMenu();
    if (!gPanel.addMenu) return false;
    const struct {
        UINT command;
        const char* text;
    } items[] = {{kAddBackground, "Background"},    {kMapColor, "Color Map"},
                 {kMapOpacity, "Opacity Map"},      {kMapShininess, "Shininess Map"},
                 {kMapStrength, "Shin. Strength Map"}, {kMapReflectivity, "Reflectivity Map"},
                 {kMapBump, "Bump Map"}};
    for (const auto& item : items)
        if (!AppendMenuA(gPanel.addMenu, MF_STRING, item.command, item.text)) return false;
    ShowLoadedMaps();
    return true;
}

// A popup menu that is not attached to a window is not freed by the system along with one, so it
// is destroyed here.
void ReleaseMapsPanel() {
    if (gPanel.addMenu) DestroyMenu(gPanel.addMenu);
    gPanel = Panel{};
}

// Drops the current map and the rows' pointers without reading an entry. ShowLoadedMaps fills the
// panel again.
void ForgetMaps() {
    ShowMapPanel(nullptr);
    SendMessageA(List(), LB_RESETCONTENT, 0, 0);
}

void ShowLoadedMaps() {
    FillList();
    Enable(IDC_DELETE_MAP, MapList() != nullptr);
    if (MapList()) SelectItem(0);
    else ShowMapPanel(nullptr);
    RepaintView();
}

// Returns true when the id belongs to this panel, even if nothing changed, and false to let the
// caller handle it.
bool MapsCommand(int id, int code, HWND control) {
    switch (id) {
    case IDC_MAPS_LIST:
        if (code == LBN_SELCHANGE) {
            const LRESULT sel = SendMessageA(control, LB_GETCURSEL, 0, 0);
            if (sel != LB_ERR) SelectItem(int(sel));
            RepaintView();
        }
        return true;
    case IDC_ADD_MAP: AddMap(); return true;
    case IDC_DELETE_MAP: DeleteMap(); return true;
    case IDC_MAP_ALPHA_IMAGE:
    case IDC_MAP_ALPHA_RGB:
    case IDC_MAP_ALPHA_OPAQUE: ChooseAlphaOutput(id); return true;
    }
    if (id < IDC_MAP_MAIN || id > IDC_MAP_ALPHA_AS_RGB) return false;
    // The toggle handlers below use Current() without testing it and rely on this line.
    if (!Current()) return true;
    switch (id) {
    case IDC_MAP_IMAGE: ChooseImage(); break;
    case IDC_MAP_MAIN:
    case IDC_MAP_INNER:
    case IDC_MAP_OUTER: ToggleComponent(id); break;
    case IDC_MAP_INVERT: ToggleFlag(id, kMapInvert); break;
    case IDC_MAP_ALPHA_AS_RGB: ToggleFlag(id, kMapAlphaAsRGB); break;
    case IDC_MAP_MAPPING:
        // A combo box also notifies on opening, closing and focus changes, which must not apply
        // the mapping again.
        if (code == CBN_SELCHANGE) ChooseMapping(control);
        break;
    }
    return true;
}

bool MapsSliderCommitted(int id, int32_t percent) {
    if (id != IDC_MAP_AMOUNT) return false;
    MapEntry* m = Current();
    const int32_t amount = ByteOfPercent(percent);
    // Compares after conversion to a byte, so committing an unchanged amount costs no rendering.
    if (!m || amount == m->amount) return true;
    platform::ShowWaitCursor();
    m->amount = amount;
    Render(m->flagWord);
    return true;
}

// Item 0 is Custom. Just the combo changes here, not the entry's mapping, and it is left alone
// while it shows another map.
void MapPlacementEdited(const MapEntry* owner) {
    if (owner && owner == Current()) SendMessageA(Item(IDC_MAP_MAPPING), CB_SETCURSEL, 0, 0);
}
