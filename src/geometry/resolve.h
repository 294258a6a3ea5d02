// Outline resolution: from subpath contours that may cross, touch and overlap to two sets of
// clean outlines of their even-odd area. Set A has the area on the right of travel on screen
// (clockwise outlines, outward normals), set B the same boundaries the other way round.
#pragma once

#include <cstdint>

#include "geometry/contour.h"
#include "geometry/crossing.h"
#include "geometry/outline.h"

// Upper bound on crossing passes. Each pass after the first exists only because the previous
// one had to round a crossing onto the grid. A path that still needs rounding after this many
// passes gets as many again in which rounded points near an edge's end go onto that end,
// within a distance that doubles each pass up to kMaxSnapUnits; one that still needs rounding
// then is reported as invalid rather than searched for ever.
constexpr int kMaxCrossingPasses = 64;
constexpr int32_t kMaxSnapUnits = 64;

// How resolution finds its work. The indexed order tests only edges whose boxes meet and
// counts parity only over edges the ray can reach; the plain order tests every pair and counts
// over every edge. Both give exactly the same outlines; the plain one is kept as the reference
// that tests compare the indexed one with.
enum class ResolutionOrder { kIndexed, kPlain };
extern ResolutionOrder gResolutionOrder;

// One crossing pass: finds every crossing and touching point of every pair of edges, splits
// the edges there and gathers the vertices at each point into crossing groups. Marks crossed
// contours. Returns whether a point had to be rounded (another pass is needed). On memory
// failure (result -108) every crossing list is disposed. A point rounded to within snapUnits
// (in x and in y) of an end of the edge it splits goes onto that end vertex; 0 snaps none.
bool FindCrossings(SubpathContour* contours, CrossingGroupList* groups, int32_t snapUnits = 0);
// Keeps of every vertex only its smooth and curve bits plus the traversal bits, clears its
// group and crossing list, and clears the crossed mark of every contour.
void ResetAfterPass(SubpathContour* contours);
// Disposes every group and its member links; the list becomes empty.
void DisposeCrossingGroups(CrossingGroupList* groups);

// The repeat loop: find crossings; while a pass rounded a point, merge close vertices, reset,
// dispose the groups and search again. On failure (result set: -108, or 2 when the pass bound
// is reached) releases the contours, empties the path vertex pool and disposes the groups.
bool ResolveCrossings(SubpathContour** contours, CrossingGroupList* groups);

// Decide for every edge on which side the even-odd inside lies, and so which way each set may
// run it: the edges at every member of every group, then the first edge of every uncrossed
// contour. Edges lying on top of each other count together: an even number of them is no
// boundary, an odd number is one boundary. False on memory failure (result -108).
bool ClassifyEdges(CrossingGroupList* groups, SubpathContour* contours);

constexpr int kSetA = 0;
constexpr int kSetB = 1;
// Traces one set into *out (newest first) with vertices from the current outline vertex pool.
// On failure *out is empty and the result is -108, or 2 when the edges don't close up.
bool TraceOutlines(SubpathContour* contours, OutlineContour** out, CrossingGroupList* groups,
                   int set);

// Steps from resolution to finished outlines for callers that need nothing in between:
// resolve, classify, trace set A and (if not empty) set B from the outline vertex pool, then
// release the contours, empty the path vertex pool, dispose the groups and finish both lists.
// On failure both lists are empty and the result is set; an empty set A is success.
bool ResolveOutlines(SubpathContour** contours, OutlineContour** setA, OutlineContour** setB,
                     int32_t documentWidth, int32_t documentHeight);
