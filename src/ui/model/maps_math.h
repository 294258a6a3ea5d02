// The arithmetic of the maps panel and of the preview's map and hand tools, free of windows so
// that both builds compile and test it: labels, the placements a map may share, untying the
// sharers of a deleted map, the frame's hit test, and the resize, rotate and pan steps.
#pragma once

#include <cstddef>
#include <cstdint>

struct MapEntry;

// ---- maps panel -----------------------------------------------------------------------------
// "Background", or the kind's name, " - " and the image file's base name (after the last
// backslash, up to the first "."): "Bump Map - brick" for C:\Maps\brick.tif.
void MapLabel(const MapEntry& map, char* text, size_t size);

// Whether map may share candidate's placement: candidate is another map of the list, not a
// Background map, and following shared placements from it never reaches map.
bool MayShareWith(const MapEntry* list, const MapEntry* map, const MapEntry* candidate);

// Before gone leaves the list: the first map (in list order) that shares its placement gets its
// own (Custom, keeping where it lies), and the others that shared gone now share that one.
void UntieSharers(MapEntry* list, const MapEntry* gone);

// A Fit or Tile map lies on the outermost component it applies to; whether toggling the
// component flag toggled (kFlagMain, kFlagInner, kFlagOuter) changed that component.
bool ToggleReplacesMap(uint32_t flagWord, uint32_t toggled);

// ---- map frame ------------------------------------------------------------------------------
// Parts the map tool grabs: outside (rotate), inside (move), or a handle: a side of the map's
// own frame (-x 4, +x 16, -y 32, +y 8), two of them at a corner.
constexpr int kPartOutside = 0;
constexpr int kPartInside = 1;
constexpr int kSideLeft = 4, kSideBottom = 8, kSideRight = 16, kSideTop = 32;
constexpr bool IsHandle(int part) { return (part & (kSideLeft | kSideBottom | kSideRight | kSideTop)) != 0; }
// The frame's eight points in the order the hit test tries them: corners, then midpoints.
constexpr int kFrameCodes[8] = {36, 48, 24, 12, 32, 16, 8, 4};

// A placement with its centre in document pixels (render-rectangle left and top added).
struct Placement {
    double width, height, angle, centerX, centerY;
};

struct FramePoint {
    int32_t x, y;
};
// The frame as drawn at zoom z: points in zoomed document pixels, corners truncated, midpoints
// the integer means of neighbouring corners; in kFrameCodes order.
void FramePixels(const Placement& p, double z, FramePoint points[8]);

// What the map tool grabs at the zoomed document point (x, y). The points are taken in 16.16;
// a catch box of ±3 pixels around the mouse. Inside is either orientation of the rotated
// rectangle, its edges included; a frame without area has no inside.
int HitTestFrame(const Placement& p, double z, int32_t x, int32_t y);

// One resize step with handle (a handle code) dragged to the document point (px, py); Shift
// keeps the aspect ratio, Ctrl the centre, otherwise the opposite handle stays. Dragging over
// the opposite side gives a negative size (mirrored). False, the placement unchanged, when the
// step has no finite result (a side of size 0, for one).
bool ResizePlacement(Placement* p, int handle, double px, double py, bool shift, bool ctrl);

// A rotation drag: the angle when it began and the change accumulated since.
struct RotationDrag {
    double start, running;
};
// One rotation step for the vectors from the frame's centre to the current (px, py) and the
// last (qx, qy) mouse position; returns the new angle. With Shift, the change from the start
// rounded toward zero to 15 degrees. Each step turns by at most half a turn, so crossing
// ±180 degrees doesn't jump.
double RotateStep(RotationDrag* drag, double px, double py, double qx, double qy, bool shift);

// ---- hand tool ------------------------------------------------------------------------------
// The whole document pixels a mouse move of (dx, dy) view pixels pans at zoom z, truncated
// toward zero; false when both are 0 (the move then adds up with the next).
bool HandStep(int32_t dx, int32_t dy, double z, int32_t* px, int32_t* py);
// One axis of a pan: the source start moved by step, or left where it is when the view can't
// scroll or the new start leaves 0 .. (z × document − client) / z.
int32_t PanAxis(int32_t start, int32_t step, double z, int32_t documentSize, int32_t clientSize);
