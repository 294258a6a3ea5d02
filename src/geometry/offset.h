// Offset outlines: every outline vertex gets the point at the bevel size along its edge
// normal, offset edges are trimmed or extended where they meet, and convex corners are
// closed with a round, bevel or miter join made of inserted vertices. A reset takes all of it
// back, so that a bevel can be offset again with other settings.
#pragma once

#include <cstdint>

#include "geometry/outline.h"

// Marks of offsetting on outline vertices.
constexpr uint32_t kCheckOwnEdge = 0x1000000;     // offset point to be checked against its edge
constexpr uint32_t kNextFromPlain = 0x2000000;    // next offset edge starts at the plain offset
constexpr uint32_t kInvertedEdge = 0x4000000;     // offset edge runs against its base edge
constexpr uint32_t kEndsAtPlain = 0x8000000;      // offset edge ends at next + d × own normal
constexpr uint32_t kInsertedVertex = 0x10000000;  // flag words at or above this are inserted
// Flag words of inserted vertices.
constexpr uint32_t kRoundJoinVertex = 0x20330000;
constexpr uint32_t kBevelJoinVertex = 0x10300000;  // bevel chord, or the cut of a limited miter
constexpr uint32_t kCurveMiterVertex = 0x80200000;
constexpr uint32_t kAfterCurveVertex = 0x40110000;
// The flags a vertex has before offsetting: smooth, curve and the corner classes.
constexpr uint32_t kOutlineClassBits = 0xF30000;

inline bool IsInserted(const OutlineVertex* v) { return v->flags >= kInsertedVertex; }

enum JoinCode : int { kJoinRound = 1, kJoinBevel = 2, kJoinMiter = 4 };
// The join of a bevel's contour word (bits 0x300).
JoinCode JoinFromContourWord(uint16_t contourWord);

// Offsets every contour of the list by d pixels along its normals, with joins of the given
// code; m (d plus the miter limit) bounds a miter and is used only with the miter join.
// Inserted vertices come from the current outline vertex pool. False when the pool can't
// give a vertex (result -108); the outlines are then partly offset and must be reset.
bool OffsetOutlines(OutlineContour* list, JoinCode join, double d, double m);
// Unlinks every inserted vertex and clears every mark of offsetting and every segment
// number, so that the outlines are as resolution left them.
void ResetOffsets(OutlineContour* list);
