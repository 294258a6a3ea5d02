/*
 * Paints the document's proxy through the host's display procedure and lets the mouse pan it or
 * edit a map's placement. Window messages reach PreviewView::Handle, which sends a drag through
 * Press, Drag and Release; the tool's memory between messages sits in gTool, the document's state
 * in gSession. While a drag runs, the path and the map frame are drawn by inversion straight onto
 * the window, so each drawing must be matched by an identical one that erases it. The proxy and
 * the map layers are rendered again at the release. Placements are held in document pixels, and
 * the margins, zoom and source rectangle turn them into client coordinates and back.
 */
#include "ui/preview_view.h"

#include <new>

#include "core/session.h"
#include "geometry/outline.h"
#include "host/preview.h"
#include "host/proxy.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_transform.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "style/style.h"
#include "ui/main_dialog.h"
#include "ui/maps_panel.h"
#include "ui/model/maps_math.h"
#include "ui/ui_common.h"

using namespace hostapi;

namespace {

constexpr char kClassName[] = "ViewClass";
const COLORREF kMarginGrey = RGB(192, 192, 192);

// Margins may be empty, and such rectangles are skipped before a brush is made.
void FillGrey(HDC dc, const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH grey = CreateSolidBrush(kMarginGrey);
    FillRect(dc, &r, grey);
    DeleteObject(grey);
}

// One view at a time: what the tools remember between messages.
struct ToolState {
    int hitPart = kPartOutside;  // what the map tool grabs under the mouse
    int lastX = 0, lastY = 0;    // client coordinates of the previous event of a drag
    // Set from the owner's angle at the press, then carried by RotateStep from one step to the
    // next.
    RotationDrag rotation{};
    bool dragging = false;       // a button-down of the view's own, until its release
} gTool;

// Reads gSession without a test, so callers make sure that a session exists.
double Zoom() { return double(ZoomFactor(gSession->zoomIndex)); }

// The map the map tool edits: the current map, not a Background map, with an image, while the
// mapping is shown; its placement owner, or null.
MapEntry* EditableOwner() {
    MapEntry* m = gSession ? gSession->currentMap : nullptr;
    const StyleParameters* style = Style();
    // The selected map needs an image of its own even when another map owns the placement.
    if (!m || !style || !(style->flags & kFlagsShowMapping) || (m->flagWord & kMapBackground) || !m->image) return nullptr;
    MapEntry* owner = PlacementOwner(m);
    return owner && owner->image && !(owner->flagWord & kMapBackground) ? owner : nullptr;
}

// A map stores its centre relative to the corner of renderRect (top, left first); a Placement
// holds it in document pixels. With renderRect's left at 10, a stored centerX of 5 becomes 15, and
// StorePlacement takes the 10 off again.
Placement PlacementOf(const MapEntry& m) {
    return Placement{m.width, m.height, m.angle, double(gSession->renderRect[1]) + m.centerX,
                     double(gSession->renderRect[0]) + m.centerY};
}
void StorePlacement(MapEntry* m, const Placement& p) {
    m->width = float(p.width), m->height = float(p.height), m->angle = float(p.angle);
    m->centerX = float(p.centerX - gSession->renderRect[1]);
    m->centerY = float(p.centerY - gSession->renderRect[0]);
}

// Client coordinates to zoomed document pixels.
void ZoomedPoint(HWND w, int x, int y, int32_t* zx, int32_t* zy) {
    // With a left margin of 20, zoom 2 and a source left of 50, client x 120 gives 120 - 20 + 100
    // = 200, which is document x 100.
    int b, d;
    ProxyMargins(w, &b, &d);
    const double z = Zoom();
    *zx = int32_t(x - b + z * gSession->proxySourceRect[1]);
    *zy = int32_t(y - d + z * gSession->proxySourceRect[0]);
}

// Inverting drawing with document coordinates scaled by z: drawing twice erases.
struct OverlayDC {
    HDC dc;
    POINT oldOrigin;
    int oldRop;
    HGDIOBJ oldBrush;
    OverlayDC(HWND w, HDC d) : dc(d) {
        int b, t;
        ProxyMargins(w, &b, &t);
        const double z = Zoom();
        // Shifts the origin so that the source's corner lands on the margin: with zoom 2, source
        // left 50 and margin 20 the origin is 80, and the zoomed x 100 appears at client x 20.
        SetWindowOrgEx(dc, int(z * gSession->proxySourceRect[1]) - b, int(z * gSession->proxySourceRect[0]) - t, &oldOrigin);
        // R2_NOT inverts the screen whatever the pen's colour. The null brush keeps Rectangle from
        // inverting the inside of the handles.
        oldRop = SetROP2(dc, R2_NOT);
        oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    }
    // Paint goes on using the same DC after an overlay, so its origin, drawing mode and brush are
    // put back.
    ~OverlayDC() {
        SelectObject(dc, oldBrush);
        SetROP2(dc, oldRop);
        SetWindowOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    }
};

void DrawPath(HWND w, HDC dc) {
    OverlayDC o(w, dc);
    const double z = Zoom();
    // A contour's vertices form a ring. The loop tests for the first vertex after drawing to it,
    // so the closing edge is included.
    for (const OutlineContour* c = gSession->setA; c; c = c->nextContour) {
        const OutlineVertex* first = c->firstVertex;
        if (!first) continue;
        MoveToEx(dc, int(z * first->x), int(z * first->y), nullptr);
        const OutlineVertex* v = first;
        do {
            v = v->next;
            LineTo(dc, int(z * v->x), int(z * v->y));
        } while (v && v != first);
    }
}

void DrawFrame(HWND w, HDC dc, const MapEntry& owner) {
    OverlayDC o(w, dc);
    FramePoint p[8];
    FramePixels(PlacementOf(owner), Zoom(), p);
    MoveToEx(dc, p[0].x, p[0].y, nullptr);
    // The first four points are the corners; k % 4 leads the fourth line back to p[0]. All eight
    // points then get a handle 6 pixels square.
    for (int k = 1; k <= 4; ++k) LineTo(dc, p[k % 4].x, p[k % 4].y);
    for (const FramePoint& q : p) Rectangle(dc, q.x - 3, q.y - 3, q.x + 3, q.y + 3);
}

// The frame of the current map's placement owner, as the mapping overlay shows it.
const MapEntry* ShownFrame() {
    // Tests the owner only, while EditableOwner also tests the selected map's image and Background
    // flag. A frame can therefore be shown without being editable, but an editable one is always
    // shown.
    const StyleParameters* style = Style();
    MapEntry* m = gSession->currentMap;
    if (!m || !style || !(style->flags & kFlagsShowMapping)) return nullptr;
    const MapEntry* owner = PlacementOwner(m);
    if (!owner || (owner->flagWord & kMapBackground) || !owner->image) return nullptr;
    return owner;
}

class PreviewView {
public:
    virtual ~PreviewView() = default;
    LRESULT Handle(HWND w, UINT m, WPARAM wp, LPARAM lp);

private:
    void Paint(HWND w);
    void MapStep(HWND w, MapEntry* owner, int x, int y, bool shift, bool ctrl);
    void Press(HWND w, int x, int y);
    void Drag(HWND w, int x, int y, WPARAM keys);
    void Release(HWND w, int x, int y);
    void ShiftChanged(HWND w, bool shift);
    void Pan(HWND w, int32_t px, int32_t py);
    void UpdateHitPart(HWND w, int x, int y);
};

void PreviewView::UpdateHitPart(HWND w, int x, int y) {
    const MapEntry* owner = EditableOwner();
    // With nothing to edit, hitPart keeps its last value; users of it check EditableOwner first.
    if (!owner) return;
    int32_t zx, zy;
    ZoomedPoint(w, x, y, &zx, &zy);
    gTool.hitPart = HitTestFrame(PlacementOf(*owner), Zoom(), zx, zy);
}

// One step of the map tool to the client point (x, y) from the last one.
void PreviewView::MapStep(HWND w, MapEntry* owner, int x, int y, bool shift, bool ctrl) {
    const double z = Zoom();
    Placement p = PlacementOf(*owner);
    // A handle follows the absolute mouse position, in document pixels. A refused resize leaves
    // the map as it was.
    if (IsHandle(gTool.hitPart)) {
        int32_t zx, zy;
        ZoomedPoint(w, x, y, &zx, &zy);
        if (!ResizePlacement(&p, gTool.hitPart, zx / z, zy / z, shift, ctrl)) return;
    } else if (gTool.hitPart == kPartInside) {
        // Moving uses the distance from the last point: 10 client pixels at zoom 2 shift the
        // centre by 5 document pixels.
        p.centerX += (x - gTool.lastX) / z;
        p.centerY += (y - gTool.lastY) / z;
    } else {
        // The frame's centre in client coordinates.
        int b, d;
        ProxyMargins(w, &b, &d);
        // The reverse of ZoomedPoint: centre 100, zoom 2, source left 50 and margin 20 give 200 -
        // 100 + 20 = 120. Both mouse points are then taken relative to this centre for the
        // rotation.
        const double cx = z * p.centerX - z * gSession->proxySourceRect[1] + b;
        const double cy = z * p.centerY - z * gSession->proxySourceRect[0] + d;
        p.angle = RotateStep(&gTool.rotation, x - cx, y - cy, gTool.lastX - cx, gTool.lastY - cy, shift);
    }
    StorePlacement(owner, p);
}

void PreviewView::Press(HWND w, int x, int y) {
    gTool.lastX = x, gTool.lastY = y;
    gTool.dragging = true;
    SetCapture(w);
    // Key messages go to the window with the focus, and the view needs them to see Shift change
    // during a drag.
    SetFocus(w);
    // The hand tool hides the proxy behind plain grey and moves only the path. This first drawing
    // is the one that Pan's first DrawPath erases.
    if (gSession->viewMode == IDC_HAND_TOOL) {
        HDC dc = GetDC(w);
        RECT client;
        GetClientRect(w, &client);
        FillGrey(dc, client);
        DrawPath(w, dc);
        ReleaseDC(w, dc);
        return;
    }
    // The part under the press itself: the last move's may be stale after a zoom, a Load or
    // another map's selection.
    UpdateHitPart(w, x, y);
    // The rotation starts from the angle the owner has now, whichever part was hit.
    if (MapEntry* owner = EditableOwner()) gTool.rotation = RotationDrag{owner->angle, owner->angle};
}

void PreviewView::Drag(HWND w, int x, int y, WPARAM keys) {
    if (gSession->viewMode == IDC_HAND_TOOL) {
        int32_t px, py;
        // When HandStep reports no step, the last point stays put, so that small movements add up
        // until they make one.
        if (!HandStep(x - gTool.lastX, y - gTool.lastY, Zoom(), &px, &py)) return;
        // The document follows the hand, so the source rectangle moves the opposite way.
        Pan(w, -px, -py);
        gTool.lastX = x, gTool.lastY = y;
        return;
    }
    MapEntry* owner = EditableOwner();
    if (!owner) return;
    HDC dc = GetDC(w);
    // Paint has already shown this frame, so the first drawing erases it and the second shows the
    // new placement. Nothing else may change the placement or the zoom between the two, or traces
    // stay on the screen.
    DrawFrame(w, dc, *owner);
    MapStep(w, owner, x, y, keys & MK_SHIFT, keys & MK_CONTROL);
    DrawFrame(w, dc, *owner);
    ReleaseDC(w, dc);
    gTool.lastX = x, gTool.lastY = y;
}

// Repeats the step at the last mouse point with the new Shift state, so a constraint takes effect
// without waiting for the mouse to move. Moving the frame ignores Shift, hence the early return
// for the inside.
void PreviewView::ShiftChanged(HWND w, bool shift) {
    MapEntry* owner = EditableOwner();
    if (gSession->viewMode == IDC_HAND_TOOL || !owner || gTool.hitPart == kPartInside) return;
    HDC dc = GetDC(w);
    DrawFrame(w, dc, *owner);
    // A key message doesn't carry the Ctrl state as a mouse message does, so it is asked for.
    MapStep(w, owner, gTool.lastX, gTool.lastY, shift, GetKeyState(VK_CONTROL) < 0);
    DrawFrame(w, dc, *owner);
    ReleaseDC(w, dc);
}

void PreviewView::Pan(HWND w, int32_t px, int32_t py) {
    RECT client;
    GetClientRect(w, &client);
    int32_t dw = 0, dh = 0;
    if (!PreviewDocumentSize(&dw, &dh)) return;
    HDC dc = GetDC(w);
    // Erases the path at the old source position; it must come before the rectangle changes.
    DrawPath(w, dc);
    const double z = Zoom();
    int32_t* source = gSession->proxySourceRect;
    const int32_t left = PanAxis(source[1], px, z, dw, client.right);
    // The right edge moves first, while the old left is still known: a source from 50 to 150 with
    // the new left 40 becomes 40 to 140. Set the other way round, the difference would be 0 and
    // the width would change.
    source[3] += left - source[1], source[1] = left;
    const int32_t top = PanAxis(source[0], py, z, dh, client.bottom);
    source[2] += top - source[0], source[0] = top;
    DrawPath(w, dc);
    ReleaseDC(w, dc);
}

void PreviewView::Release(HWND w, int x, int y) {
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED during the call; with the flag
    // still set that message would run Release a second time.
    gTool.dragging = false;
    if (GetCapture() == w) ReleaseCapture();
    if (gSession->viewMode == IDC_HAND_TOOL) {
        // Panning moved only the source rectangle, so the proxy is rendered for it here and
        // painted over the grey at once.
        UpdateProxy();
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        return;
    }
    MapEntry* owner = EditableOwner();
    if (!owner) return;
    // A placement edited by hand no longer fits Fit or Tile, so such a mapping without an entry
    // becomes Custom before it is passed on. A press and release without movement does this too.
    if (!owner->mapping.entry && (owner->mapping.mode == kMappingFit || owner->mapping.mode == kMappingTile)) {
        owner->mapping.mode = kMappingCustom;
        MapPlacementEdited(owner);
    }
    platform::ShowWaitCursor();
    // The flags from passing the placement on go to both calls, and the layers are rebuilt before
    // the preview that shows them.
    const uint32_t flags = PassOnPlacement(owner);
    RebuildMapLayers(flags);
    RefreshPreview(flags);
    UpdateHitPart(w, x, y);
}

void PreviewView::Paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT client;
    GetClientRect(w, &client);
    Session* s = gSession;
    const int pw = s ? s->proxyWidth : 0, ph = s ? s->proxyHeight : 0;
    int b, d;
    ProxyMargins(w, &b, &d);
    // The side bands take the full height, the top and bottom bands only the width between them.
    // Since WM_ERASEBKGND erases nothing, bands and proxy together must cover the whole client
    // area.
    if (pw < client.right) {
        FillGrey(dc, RECT{0, 0, b, client.bottom});
        FillGrey(dc, RECT{b + pw, 0, client.right, client.bottom});
    }
    if (ph < client.bottom) {
        FillGrey(dc, RECT{b, 0, b + pw, d});
        FillGrey(dc, RECT{b, d + ph, b + pw, client.bottom});
    }
    FilterRecord* fr = CurrentFilterRecord();
    bool drawn = false;
    if (s && s->proxyImage && fr && fr->displayPixels && pw > 0 && ph > 0) {
        PSPixelMap map{};
        PSPixelMask mask{};
        map.version = 1;
        map.bounds = VRect{0, 0, ph, pw};
        // A preview of fewer than three planes (an RGB document read from its alpha
        // channels) is shown as grey rather than read past its planes.
        map.imageMode = fr->imageMode == plugInModeRGBColor && ProxyPlaneCount() < 3 ? int32_t(plugInModeGrayScale)
                                                                                     : fr->imageMode;
        // The planes lie one after another without padding: for a proxy of 100 x 50 the second
        // starts 5000 bytes in.
        map.rowBytes = pw;
        map.colBytes = 1;
        map.planeBytes = pw * ph;
        map.baseAddr = s->proxyImage;
        if (s->proxyTransparency) {
            mask.maskData = s->proxyTransparency;
            mask.rowBytes = pw;
            mask.colBytes = 1;
            mask.maskDescription = 0;
            map.mat = &mask;
            map.masks = &mask;
        }
        VRect source{0, 0, ph, pw};
        // The destination is given as row, then column, so the top margin d comes before the left
        // margin b.
        drawn = fr->displayPixels(&map, &source, d, b, dc) == 0;
    }
    // Also reached when the host has no display procedure or it fails; the text appears only when
    // there is no proxy image.
    if (!drawn) {
        FillGrey(dc, RECT{b, d, b + pw, d + ph});
        if (!s || !s->proxyImage) {
            SetBkMode(dc, TRANSPARENT);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(GetParent(w), WM_GETFONT, 0, 0)));
            TextOutA(dc, 0, 0, "Unable to create proxy view!", 28);
            SelectObject(dc, old);
        }
    }
    // The overlays invert what lies beneath, so they follow the proxy. BeginPaint clips them to
    // the area just repainted, which keeps them from erasing themselves elsewhere.
    if (s && s->setA && Style() && (Style()->flags & kFlagsShowPath)) DrawPath(w, dc);
    if (s) {
        if (const MapEntry* owner = ShownFrame()) DrawFrame(w, dc, *owner);
    }
    EndPaint(w, &ps);
}

LRESULT PreviewView::Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_SIZE: {
        const int width = LOWORD(lp), height = HIWORD(lp);
        if (width == 0 || height == 0 || !gSession) return 0;
        PlaceProxy(width, height);
        UpdateProxy();
        InvalidateRect(w, nullptr, FALSE);
        return 0;
    }
    case WM_PAINT: Paint(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR: {
        if (LOWORD(lp) != HTCLIENT || !gSession) break;
        LPCSTR cursor = nullptr;
        if (gSession->viewMode == IDC_HAND_TOOL) cursor = MAKEINTRESOURCEA(IDR_CURSOR_HAND);
        else if (EditableOwner())
            cursor = MAKEINTRESOURCEA(IsHandle(gTool.hitPart) ? IDR_CURSOR_RESIZE
                                      : gTool.hitPart == kPartInside ? IDR_CURSOR_MOVE : IDR_CURSOR_ROTATE);
        // Without an editable map, or when the resource can't be loaded, the arrow is shown.
        HCURSOR c = cursor ? LoadCursorA(ModuleInstance(), cursor) : nullptr;
        SetCursor(c ? c : LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
    }
    case WM_MOUSEMOVE:
        if (!gSession) return 0;
        // The casts to short keep the sign: with the mouse captured, a point left of the view
        // arrives as 0xFFFB and must be read as -5.
        if (gTool.dragging && GetCapture() == w) Drag(w, short(LOWORD(lp)), short(HIWORD(lp)), wp);
        else if (gSession->viewMode != IDC_HAND_TOOL && EditableOwner()) {
            // Without a button down, the part under the mouse is kept current for the cursor that
            // WM_SETCURSOR picks.
            gTool.lastX = short(LOWORD(lp)), gTool.lastY = short(HIWORD(lp));
            UpdateHitPart(w, gTool.lastX, gTool.lastY);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (gSession) Press(w, short(LOWORD(lp)), short(HIWORD(lp)));
        return 0;
    case WM_LBUTTONUP:
        if (gSession && gTool.dragging) Release(w, short(LOWORD(lp)), short(HIWORD(lp)));
        return 0;
    case WM_CAPTURECHANGED:
        // A drag that loses the capture ends as its release would, so that what it moved is
        // rendered and passed on.
        if (gSession && gTool.dragging && reinterpret_cast<HWND>(lp) != w) Release(w, gTool.lastX, gTool.lastY);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (wp == VK_SHIFT && gSession && gTool.dragging && GetCapture() == w) ShiftChanged(w, m == WM_KEYDOWN);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

// An odd pixel goes to the far side: a client width of 301 and a proxy of 200 give a left margin
// of 50 and leave 51 at the right. Without a session the proxy counts as 0 x 0.
void ProxyMargins(HWND view, int* left, int* top) {
    RECT client;
    GetClientRect(view, &client);
    const int pw = gSession ? gSession->proxyWidth : 0, ph = gSession ? gSession->proxyHeight : 0;
    *left = pw < client.right ? (client.right - pw) / 2 : 0;
    *top = ph < client.bottom ? (client.bottom - ph) / 2 : 0;
}

bool RegisterViewClass() { return RegisterControlClass(kClassName, ControlProc<PreviewView>, 0, IDC_CROSS); }

HWND CreatePreviewView(HWND parent, int id, int x, int y, int width, int height) {
    return CreateControl(new (std::nothrow) PreviewView, 0, kClassName, WS_CHILD | WS_VISIBLE | WS_BORDER,
                         x, y, width, height, parent, id);
}
