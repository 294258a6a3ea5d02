// Crossing groups gather the path vertices that lie at one point, so that tracing can leave
// a ring there for another edge.
#include "core/memory.h"
#include "geometry/crossing.h"
#include "geometry/resolve.h"

namespace {

bool AddMember(CrossingGroupList* groups, CrossingGroup* g, PathVertex* v) {
    auto* link = TakeRecord<GroupLink>(groups->linkPool);
    if (!link) return false;
    link->vertex = v;
    // Members are put in front, so a group lists its newest vertex first.
    link->next = g->members;
    g->members = link;
    v->crossingGroup = g;
    return true;
}

CrossingGroup* NewGroup(CrossingGroupList* groups) {
    auto* g = TakeRecord<CrossingGroup>(groups->groupPool);
    if (!g) return nullptr;
    g->members = nullptr;
    g->next = nullptr;
    // Appending at the tail keeps the groups in creation order.
    g->previous = groups->last;
    if (groups->last)
        groups->last->next = g;
    else
        groups->first = g;
    groups->last = g;
    return g;
}

// The members of g keep pointing to it, so they have to be moved to another group first.
void Unlink(CrossingGroupList* groups, CrossingGroup* g) {
    if (g->previous)
        g->previous->next = g->next;
    else
        groups->first = g->next;
    if (g->next)
        g->next->previous = g->previous;
    else
        groups->last = g->previous;
}

// Moves every member of `from` into `to` and unlinks `from` (its record goes with the pool).
void MergeInto(CrossingGroupList* groups, CrossingGroup* from, CrossingGroup* to) {
    GroupLink* link = from->members;
    while (link) {
        // Read before the record is relinked, because that overwrites its next.
        GroupLink* next = link->next;
        link->vertex->crossingGroup = to;
        link->next = to->members;
        to->members = link;
        link = next;
    }
    Unlink(groups, from);
}

}  // namespace

bool EnsureGroup(CrossingGroupList* groups, PathVertex* v) {
    if (v->crossingGroup) return true;
    CrossingGroup* g = NewGroup(groups);
    return g && AddMember(groups, g, v);
}

bool JoinGroups(CrossingGroupList* groups, PathVertex* a, PathVertex* b) {
    // A vertex must have only one link in its group: PassGroupMembership replaces or removes just
    // the first one it finds.
    if (a == b) return EnsureGroup(groups, a);
    CrossingGroup* ga = a->crossingGroup;
    CrossingGroup* gb = b->crossingGroup;
    if (ga && ga == gb) return true;
    if (ga && gb) {
        // The group of a survives, and pointers to gb held elsewhere no longer name a listed
        // group.
        MergeInto(groups, gb, ga);
        return true;
    }
    if (ga) return AddMember(groups, ga, b);
    if (gb) return AddMember(groups, gb, a);
    CrossingGroup* g = NewGroup(groups);
    return g && AddMember(groups, g, a) && AddMember(groups, g, b);
}

// v must already have a group, because gv is used without a null check.
void PassGroupMembership(CrossingGroupList* groups, PathVertex* v, PathVertex* w) {
    CrossingGroup* gv = v->crossingGroup;
    v->crossingGroup = nullptr;
    GroupLink** link = &gv->members;
    while (*link && (*link)->vertex != v) link = &(*link)->next;
    if (!*link) return;
    if (!w->crossingGroup) {  // w takes v's place; no allocation needed
        (*link)->vertex = w;
        w->crossingGroup = gv;
        return;
    }
    *link = (*link)->next;  // the link record goes with the pool
    // If w is already in gv, dropping v's link was enough. Otherwise the remaining members move to
    // w's group and gv leaves the list, even when v was its only member.
    if (w->crossingGroup != gv) MergeInto(groups, gv, w->crossingGroup);
}

// Vertices keep their crossingGroup pointers, which must be cleared, as ResetAfterPass does,
// before they are read again.
void DisposeCrossingGroups(CrossingGroupList* groups) {
    EmptyPool(groups->groupPool);
    EmptyPool(groups->linkPool);
    groups->first = groups->last = nullptr;
}
