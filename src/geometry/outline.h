// Resolved outlines: closed, non-crossing boundaries of the even-odd area of the path. The
// vertex record is shared by the offsetting, scan edge and raster stages that follow.
#pragma once

#include <cstdint>

// Outline vertex flags set by resolution and finishing.
constexpr uint32_t kOutlineSmooth = 0x10000;
constexpr uint32_t kOutlineCurve = 0x20000;
constexpr uint32_t kTurnsClockwise = 0x100000;   // a corner that needs a join (or a spike tip)
constexpr uint32_t kNextTurnsClockwise = 0x200000;
constexpr uint32_t kStraightThrough = 0x400000;  // lies on the line through its neighbours
constexpr uint32_t kNextStraightThrough = 0x800000;

// From the current outline vertex pool.
struct OutlineVertex {
    OutlineVertex* next;  // circular
    OutlineVertex* previous;
    double x, y;              // document pixels, set when the outline is finished
    double offsetX, offsetY;  // offset position (document pixels)
    double normalX, normalY;  // unit normal of the edge to the next vertex, left of travel
    uint32_t flags;
    int32_t distanceGradient;  // 16.16, horizontal gradient of the bevel value across the quad
    uint32_t segmentNumber;    // from 1 within its outline set; 0 when unset
    // While the outline is made these hold the vertex's 8.24 x and y; the raster stage later
    // keeps in them the scan edges that start and end at the vertex. Pointer-sized so that
    // both uses fit on every build (32 bits on the 32-bit module).
    intptr_t firstLink;
    intptr_t secondLink;
};

struct OutlineContour {
    OutlineVertex* firstVertex;
    OutlineContour* nextContour;
};

// Corner classes from the 8.24 positions, then pixel positions and edge normals.
void FinishOutlines(OutlineContour* list, int32_t documentWidth, int32_t documentHeight);
// Disposes the contour records and clears the list; vertices go with their pool.
void ReleaseOutlineList(OutlineContour** list);
