// Scan edges for sampling with 32 samples a pixel: 4 sample rows (row k is sampled at
// y = (k + 0.5) / 4 pixels) by 8 sample columns. Face edges only bound the main face; bevel
// edges bound the quads of a bevel (one quad per outline vertex, swept from its outline edge
// to its offset edge) and carry the bevel value (255 on the outline, 0 on the offset line)
// and the direction of the offset as an angle.
//
// Units: x in 1/32768 pixel with a bias of +2047, so that x >> 12 is the sample column whose
// sample the edge lies at or left of; values and angles in 16.16 (angles in direction table
// steps, one turn added to keep them positive). An edge covers the sample rows whose centres
// lie strictly below its top and at or above its bottom; one that covers none is not made.
// Lists are sorted by first row, ascending; of edges with the same first row the newer comes
// first.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "geometry/outline.h"

constexpr int32_t kXBias = 2047;
constexpr int32_t kValueOne = 1 << 16;
constexpr int32_t kOutlineValue = 255 << 16;

struct FaceEdge {
    int32_t lastRow;
    int32_t firstRow;
    int32_t x;      // at the first row's centre, biased
    int32_t xStep;  // per sample row
    FaceEdge* next;
};

// Bevel edge flags.
constexpr uint32_t kOutlineEdge = 0x1;   // the outline edge of its quad
constexpr uint32_t kNoTopOwner = 0x2;
constexpr uint32_t kNoBottomOwner = 0x8;
// Bits from kEdgeOrderShift up: where the sweep puts the edge among edges with the same x and x
// step, lowest first (0 for all: the order they entered in). Pieces of an edge keep its value.
constexpr int kEdgeOrderShift = 4;
constexpr uint32_t kEdgeFlagBits = (1u << kEdgeOrderShift) - 1;

struct BevelEdge {
    int32_t lastRow;
    int32_t firstRow;
    int32_t x;  // at the first row's centre, biased
    int32_t xStep;
    int32_t value;  // bevel value at the first row
    int32_t valueStep;
    int32_t angle;  // at the first row, plus one turn
    int32_t angleStep;
    uint32_t flags;
    OutlineVertex* topOwner;     // the quad that continues at the top end, or none
    OutlineVertex* bottomOwner;  // the same at the bottom end
    BevelEdge* next;
};

// Bevel edges come by the million on complex paths: blocks of a thousand keep the buffer suite's
// calls few.
constexpr int kBevelEdgeBlockBits = 10;
extern RecordPool gScanEdgePool;  // bevel edges, 1 << kBevelEdgeBlockBits a block
extern RecordPool gFaceEdgePool;  // face edges, 32 a block
// Record i of a pool of bevel edges (in the order taken), from its blocks' starts.
inline BevelEdge* BevelEdgeAt(char* const* starts, size_t i) {
    return reinterpret_cast<BevelEdge*>(starts[i >> kBevelEdgeBlockBits]) + (i & ((size_t(1) << kBevelEdgeBlockBits) - 1));
}

// Bounds in 16.16 pixels: the smallest and largest x and y seen.
struct EdgeBounds {
    int32_t x0, y0, x1, y1;
};
// Bounds that hold just the vertex's position.
EdgeBounds BoundsAt(const OutlineVertex* v);
// Pixel rectangle of bounds: left and top rounded down, width and height up to the rounded-up
// right and bottom.
struct PixelRect {
    int32_t left, top, width, height;
};
PixelRect BoundsToPixels(const EdgeBounds& b);

// The face edges of every contour of a set-B list, and the pixel rectangle of the outline
// positions. False on memory failure (-108); the edges made so far stay in the pool.
bool MakeFaceEdges(OutlineContour* list, FaceEdge** edges, PixelRect* rect);
// Adds the bevel edges of every vertex of an offset list with bevel size d to *edges and
// widens *bounds: the outer variant by the offset points, the inner one by the outline
// positions. False when the result becomes non-zero (-108 from the pool).
bool MakeOuterBevelEdges(OutlineContour* list, BevelEdge** edges, EdgeBounds* bounds, double d);
bool MakeInnerBevelEdges(OutlineContour* list, BevelEdge** edges, EdgeBounds* bounds, double d);

// Sorts a list of n bevel edges as made (newest first) by first row, the newer first among
// edges with the same first row, as the Make functions leave them. False when memory runs out
// (-108); the list is then left as it was.
bool SortBevelEdges(BevelEdge** list, size_t n);

// Numbers every vertex of every contour in list order from *counter on; *counter ends one
// past the last number.
void NumberSegments(OutlineContour* list, uint32_t* counter);

// Moves edges into the frame of a raster whose top-left pixel is (left, top).
void ShiftEdges(BevelEdge* edges, int32_t left, int32_t top);
void ShiftEdges(FaceEdge* edges, int32_t left, int32_t top);

// The bevel edges of one outline set at distance d (set B and inner edges for the inner bevel,
// set A and outer edges for the outer one) in the sample grid of their box: the scan edge
// pool is emptied first, the box is the widened bounds in pixels, the edges are shifted into
// it. The outer bevel's rows of quads that can't decide a sample are left out: the raster build
// and the render count and shade with them exactly what they would with every edge. False when
// memory runs out (-108). With `numbered`, a box that numbers the set's vertices as
// NumberSegments does from 1 (a large set's, on the threads) says so with the highest number
// there; else 0.
bool MakeBevelBox(OutlineContour* set, bool inner, double d, BevelEdge** edges, PixelRect* box,
                  uint32_t* numbered = nullptr);

// The vertices of an outline set in list order (contour by contour, each from its first
// vertex), for passes over them in runs on the module's threads.
struct SetVertices {
    OutlineVertex** at = nullptr;
    size_t count = 0;
};
// Lists a set's vertices where it is large enough for runs (and there are threads to run
// them), else leaves *listed empty. False when memory runs out (-108).
bool ListSetVertices(OutlineContour* list, SetVertices* listed);
void DisposeSetVertices(SetVertices* listed);
// Numbers listed vertices as NumberSegments numbers their set from 1, on the threads.
void NumberListed(const SetVertices& listed);

// The vertices of a run when a large set's bevel edges are made on the module's threads (in
// the very order one walk makes them); 0 restores the default. For tests.
void SetEdgeRunVertices(size_t vertices);

// A bevel's edges from its last raster build, kept for the render that follows it, so that the
// render neither makes (nor, outside, prunes) them again: the records move aside from the scan
// edge pool (the other bevel's edges are made in it meanwhile) and come back for the render's
// scan. Keeping takes the pool's records; a second keep of the same bevel drops the first.
// `numbered`: the highest number when the build left the set numbered as NumberSegments does
// from 1 (a new build of the bevel drops the edges before the set changes), else 0.
void KeepBevelEdges(bool inner, const OutlineContour* set, double d, BevelEdge* edges, const PixelRect& box,
                    uint32_t numbered = 0);
// Empties the scan edge pool and gives it the bevel's kept edges, when they are those of this
// set at this size, with the keep's `numbered` (0 when none are taken); otherwise false.
// Either way the bevel has none kept any more.
bool TakeKeptBevelEdges(bool inner, const OutlineContour* set, double d, BevelEdge** edges, PixelRect* box,
                        uint32_t* numbered = nullptr);
void DropKeptBevelEdges(bool inner);
void DropAllKeptBevelEdges();

// The sample column of an edge's x.
inline int32_t SampleColumn(int32_t x) { return x >> 12; }
