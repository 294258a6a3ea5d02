// Subpath contours: closed rings of straight edges between vertices in exact 8.24 coordinates
// (fractions of the document width for x and height for y), one contour per subpath, and the
// two ways of adding a segment while a subpath is read.
#pragma once

#include <cstddef>
#include <cstdint>

struct CrossingGroup;
struct CrossingRecord;
struct CrossingGroupList;

// Vertex flags. The traversal bits say which way each tracing pass may run an edge: on a
// vertex, the low two bits of a pass concern its own (leaving) edge run forward, the next two
// the arriving edge run backward.
constexpr uint32_t kTraversalBits = 0x3CF;
constexpr uint32_t kPassAForward = 0x003;   // on the start vertex of the edge
constexpr uint32_t kPassABackward = 0x00C;  // on the end vertex of the edge
constexpr uint32_t kPassBForward = 0x0C0;
constexpr uint32_t kPassBBackward = 0x300;
constexpr uint32_t kCoincidentEdge = 0x1000;  // the edge lies on top of another edge
constexpr uint32_t kSmoothVertex = 0x10000;
constexpr uint32_t kCurveVertex = 0x20000;
constexpr uint32_t kClassifiedEdge = 0x10000000;
// Between crossing passes: the edge of this vertex is not one the last pass tested (it was
// split, made by a split, or shortened by a merge), so the next pass must test it afresh.
constexpr uint32_t kChangedEdge = 0x40000000;

struct Point824 {
    int32_t x, y;
};
inline bool operator==(Point824 a, Point824 b) { return a.x == b.x && a.y == b.y; }

// From the path vertex pool. The edge of a vertex runs from it to its next vertex.
struct PathVertex {
    PathVertex* next;
    PathVertex* previous;
    uint32_t flags;
    int32_t x, y;
    CrossingGroup* crossingGroup;  // the vertices at the same crossing point, or none
    CrossingRecord* crossingList;  // crossings on this vertex's edge during a pass, or none
};

struct SubpathContour {
    PathVertex* firstVertex;  // none for an empty contour
    SubpathContour* nextContour;
    uint32_t crossed;  // 1 when an edge of this contour crosses or touches another edge
};

inline Point824 PositionOf(const PathVertex* v) { return Point824{v->x, v->y}; }

// A new empty contour, or null (result -108).
SubpathContour* CreateContour();
// Appends one vertex at p behind the current last vertex. False when the pool is exhausted.
bool AppendLine(SubpathContour* contour, Point824 p, bool smooth);
// Flattens the cubic p0 p1 p2 p3 into vertices (p3 excluded) with a flatness of about 0.03
// pixels, using the session's document size. The first vertex is smooth only if asked.
bool AppendCurve(SubpathContour* contour, Point824 p0, Point824 p1, Point824 p2, Point824 p3,
                 bool smooth);
// Merges consecutive vertices within one unit of each other (the later one along the ring
// stays); contours that collapse are removed and disposed. Group memberships of merged
// vertices pass to the survivor. Returns whether anything was merged.
bool MergeCloseVertices(SubpathContour** contours, CrossingGroupList* groups);
// The same between crossing passes, except that a vertex of a crossing group is merged only
// into a vertex at the same point. It is shared with another ring: moving it by a unit would
// move that crossing back off the other ring's vertex, the next pass would round it back, and
// the passes would never settle. The vertex before each merged one gets kChangedEdge.
bool MergeCloseVerticesKeepingCrossings(SubpathContour** contours, CrossingGroupList* groups);
// A vertex whose next vertex may lie within a unit of it, and its contour.
struct MergeCandidate {
    PathVertex* vertex;
    SubpathContour* contour;
};
// The same, stepping only at the given vertices: every vertex whose next vertex lies within a
// unit of it, in ring order, contour by contour, each ring from its first vertex (the walk
// over a ring finds nothing to merge at the others).
bool MergeCloseCandidatesKeepingCrossings(SubpathContour** contours, CrossingGroupList* groups,
                                          const MergeCandidate* candidates, size_t count);
// Disposes every contour record and clears the list; the vertices go with the path vertex
// pool, which the caller empties.
void ReleaseContourList(SubpathContour** contours);
// Number of vertices of a ring (0 for an empty contour).
uint32_t CountVertices(const SubpathContour* contour);
