// Crossing records and crossing groups: what one crossing pass learns about where edges meet.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "geometry/contour.h"

// Crossing record flags.
constexpr uint8_t kCrossPartner = 0x01;      // sits on the second (later) edge of the pair
constexpr uint8_t kCrossSameFollows = 0x02;  // the next record has the same parameter
constexpr uint8_t kCrossAtStart = 0x04;      // t = 0: the edge's own start vertex is the point
constexpr uint8_t kCrossExact = 0x08;        // the point is exactly the referenced vertex
constexpr uint8_t kCrossResolved = 0x10;     // the vertex is the one inserted for the crossing

// One crossing on an edge, kept in the crossing list of the edge's start vertex in ascending
// parameter t = numerator / denominator, 0 <= t < 1.
struct CrossingRecord {
    int64_t numerator;
    int64_t denominator;  // positive
    uint8_t flags;
    PathVertex* vertex;  // start of the other edge, or the exact vertex; later the inserted one
    CrossingRecord* next;
    CrossingRecord* mate;  // the record of the same crossing on the other edge, if any
};

struct GroupLink {
    GroupLink* next;
    PathVertex* vertex;
};

// All path vertices that lie at one crossing point; each member refers back to its group.
struct CrossingGroup {
    CrossingGroup* next;
    GroupLink* members;
    CrossingGroup* previous;  // lets merges unlink a group without searching the list
};

// The groups of one resolution, and the pools their records come from: a pass over a large
// path makes tens of thousands of groups, and they all go at once when the pass is over.
struct CrossingGroupList {
    CrossingGroup* first;
    CrossingGroup* last;
    RecordPool groupPool = MakePool(sizeof(CrossingGroup), 256);
    RecordPool linkPool = MakePool(sizeof(GroupLink), 512);
};

// Puts a and b into one group: a new group, one joining the other's, or two groups merged.
bool JoinGroups(CrossingGroupList* groups, PathVertex* a, PathVertex* b);
// Gives v a group of its own unless it has one.
bool EnsureGroup(CrossingGroupList* groups, PathVertex* v);
// Hands v's group membership to w (w takes v's place, or v's other members join w's group).
void PassGroupMembership(CrossingGroupList* groups, PathVertex* v, PathVertex* w);
