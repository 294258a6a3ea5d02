// Rows of the outer bevel's round-join triangles that can't decide a sample, left out of the
// sweep before it runs.
//
// Where a path crosses itself, or turns sharply next to other parts of itself, a round join
// fans out a bevel size around its corner, but only near the corner is its triangle the
// highest quad of a sample: a little further out another outline lies closer and its quad's
// value is higher. Yet the fan's edges stay active over every row they span, and at a walk's
// thousands of crossings they are most of the sweep's edges.
//
// A triangle is left out of a block of rows when, at every sample it could have there, a quad
// that is no join triangle has a strictly higher value, exactly as the sweep computes values,
// or the sample lies inside the path's area, where the outer sweep counts nothing. The quads
// that are no join triangles are swept on their own first, and each cell of the box records
// the lowest value their winner takes at a sample outside the area (or that such a sample has
// no quad). The triangle's value is a plane; the sweep computes it from one of its edges, with
// a rounding error that its size bounds, and that bound is added to the plane's highest value
// over the cell. A sample's highest quad is then never left out, the quads that win ties keep
// their order, and every counted sample keeps a quad: the sweep counts and shades exactly
// what it did with every edge.
//
// Leaving a triangle out of some rows cuts its edges into pieces that enter the sweep later
// than the edge did. The sweep orders edges by x and x step, and edges that are equal in both
// by when they entered, so a piece could change places only with an edge on the very same
// line; a triangle with an edge that shares its line with another edge is kept whole.
#pragma once

#include "geometry/scan_edges.h"

// Where rows are left out: where join triangles hold most of the sweep's rows (the run's
// choice), on every outer bevel, or nowhere (tests compare the sweeps).
enum class JoinPruning { kWhereItPays, kAlways, kNever };
extern JoinPruning gJoinPruning;

// Leaves out of *edges, made from the offset set for an outer bevel of size d and shifted into
// box, the rows of round-join triangles that can't decide a sample. For a sweep that only
// counts samples (kCoverage) a triangle may also go where other quads cover all it could
// cover, whatever their values. False when memory runs out (-108); *edges is then empty.
bool PruneOuterJoins(OutlineContour* set, BevelEdge** edges, const PixelRect& box, double d, BevelUse use);
