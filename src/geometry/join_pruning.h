// Rows of the outer bevel's quads that can't decide a sample, left out of the sweep before it
// runs.
//
// Where a path crosses itself, turns sharply next to other parts of itself, or is made of many
// small shapes closer together than the bevel size, the quads of one outline reach far into
// the bands of others: every sample lies under many quads (round-join fans above all, and the
// side quads of neighbouring shapes), yet only the nearest outline's quad, the highest value,
// decides it. Every edge still stays active over every row it spans, so the
// sweep's cost follows the number of overlapping quads rather than the covered samples.
//
// A quad whose sweep values lie on a plane (the side quads of straight edges, the round-join
// triangles: "plain" quads below) is left out of a block of rows when, at every sample it could
// have there, some other quad has a strictly higher value, exactly as the sweep computes
// values, or the sample lies inside the path's area, where the outer sweep counts nothing.
//
// The bound comes from a first sweep of some of the quads: every quad that is not plain, and
// either each plain quad on the blocks of rows where its plane comes within an eighth of the
// bevel (at least 2.5 pixels) of its outline, or every plain quad but the round joins' whole
// (the near parts, below). That sweep sees exactly the values the full sweep gives those quads
// on those rows (the same edges, cut only at blocks), and each cell of the box records the
// lowest value its winner takes at a sample outside the area, or that such a sample lies in
// none of the near parts. A plain quad's value is its plane; the sweep computes it
// from one of its edges with a rounding error that the quad's size bounds, and that bound is
// added to the plane's highest value over the cell. A quad is left out of a block only where
// that sum lies strictly below the cell's bound in every cell it meets: the quad giving a
// sample's bound can't be left out there itself, so a sample's highest quad is never left out,
// no left-out quad ties with it, and every counted sample keeps a quad: the sweep counts and
// shades exactly what it did with every edge.
//
// Leaving a quad out of some rows cuts its edges into pieces that enter the sweep later than
// the edge did. The sweep orders edges by x and x step, and edges equal in both (edges on the
// very same line) by when they entered, which is their order in the list sorted by first row;
// each edge carries its place in that list (the bits from kEdgeOrderShift), which the sweep
// compares next, so it orders pieces as it would their edges.
#pragma once

#include "geometry/scan_edges.h"

// Where rows are left out: where quads overlap enough to pay for the first sweep, with the
// parts it takes chosen by the shapes (the run's choice); on every outer bevel, the first sweep
// taking every quad but the round joins' whole, or the near parts of all; or nowhere (tests
// compare the sweeps).
enum class QuadPruning { kWhereItPays, kOthersFirst, kNearFirst, kNever };
extern QuadPruning gQuadPruning;

// Sorts *edges, the `count` edges made (newest first, as made) from the offset set for an outer
// bevel of size d and shifted into box, by first row as SortBevelEdges does, and leaves out the
// rows of quads that can't decide a sample. False when memory runs out (-108); *edges is then
// empty. With the set's vertices listed, the passes over them run on the threads.
bool PruneOuterQuads(OutlineContour* set, BevelEdge** edges, size_t count, const PixelRect& box, double d,
                     const SetVertices* listed = nullptr);
