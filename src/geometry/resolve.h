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

// What one indexed crossing pass leaves for the next: the start vertex of every edge it tested,
// in ring order, and the pairs of them (earlier number << 32 | later number, ascending) whose
// test added records. A pair of edges that no pass or merge has changed since (see
// kChangedEdge) tests the same again, so the next pass re-tests only those pairs and the pairs
// with a changed edge, and meets them in the same order as a pass over every meeting pair.
struct CrossingPassMemory {
    PathVertex** starts = nullptr;
    uint32_t edgeCount = 0;
    size_t edgeBound = 0;  // at least the edges of the next pass: these and the vertices inserted
    uint64_t* pairs = nullptr;
    size_t pairCount = 0;
    // Every vertex whose next one lies within a unit after the pass, in ring order: the only
    // places where the merge after it can merge anything.
    MergeCandidate* candidates = nullptr;
    size_t candidateCount = 0;
    bool valid = false;

    CrossingPassMemory() = default;
    CrossingPassMemory(const CrossingPassMemory&) = delete;
    CrossingPassMemory& operator=(const CrossingPassMemory&) = delete;
    ~CrossingPassMemory() { Forget(); }
    // Disposes its arrays; the next pass tests every meeting pair.
    void Forget();
};

// One crossing pass: finds every crossing and touching point of every pair of edges, splits
// the edges there and gathers the vertices at each point into crossing groups. Marks crossed
// contours and clears every kChangedEdge. Returns whether a point had to be rounded (another
// pass is needed). On memory failure (result -108) every crossing list is disposed. A point
// rounded to within snapUnits (in x and in y) of an end of the edge it splits goes onto that
// end vertex; 0 snaps none. With a memory (indexed order only), the pass uses what the last
// one left there, marks the edges it splits with kChangedEdge and leaves its own.
bool FindCrossings(SubpathContour* contours, CrossingGroupList* groups, int32_t snapUnits = 0,
                   CrossingPassMemory* memory = nullptr);
// Keeps of every vertex only its smooth, curve and changed-edge bits plus the traversal bits,
// clears its group and crossing list, and clears the crossed mark of every contour.
void ResetAfterPass(SubpathContour* contours);
// The same between the passes of ResolveCrossings, without walking the rings: a pass leaves no
// crossing list and changes no flag but kChangedEdge, and every vertex with a group is a
// member of it, so clearing the members' groups and the contours' marks is all there is.
void ResetGroupMembersAfterPass(SubpathContour* contours, CrossingGroupList* groups);
// Disposes every group and its member links; the list becomes empty.
void DisposeCrossingGroups(CrossingGroupList* groups);

// The repeat loop: find crossings; while a pass rounded a point, merge close vertices, reset,
// dispose the groups and search again. On failure (result set: -108, or 2 when the pass bound
// is reached) releases the contours, empties the path vertex pool and disposes the groups.
// Each pass after the first re-tests only what changed (CrossingPassMemory) in the indexed
// order; the plain order runs every pass over every pair. *passes, if given, gets the number
// of passes run.
bool ResolveCrossings(SubpathContour** contours, CrossingGroupList* groups, int* passes = nullptr);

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
