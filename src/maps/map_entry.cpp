/*
 * Keeps maps in a singly linked list where position, counted from 0, identifies an entry in stored
 * mappings. Appending at the end therefore leaves existing positions unchanged.
 */
#include "maps/map_entry.h"

#include "core/memory.h"

MapEntry* NewMapEntry() {
    MapEntry* e = static_cast<MapEntry*>(AllocateBlock(sizeof(MapEntry)));
    if (e) *e = MapEntry{};
    return e;
}

void AppendMapEntry(MapEntry** list, MapEntry* entry) {
    entry->next = nullptr;
    while (*list) list = &(*list)->next;
    *list = entry;
}

void ReleaseMapList(MapEntry** list) {
    MapEntry* e = *list;
    while (e) {
        MapEntry* next = e->next;
        Dispose(e);
        e = next;
    }
    *list = nullptr;
}

MapEntry* MapEntryAt(MapEntry* list, uint32_t k) {
    for (; list && k; --k) list = list->next;
    return list;
}

int32_t MapPosition(const MapEntry* list, const MapEntry* entry) {
    for (int32_t k = 0; list; list = list->next, ++k)
        if (list == entry) return k;
    return -1;
}

// Sharing with the entry at position 2 gives 3 + 2 = 5. When the pointer is null, mode is returned
// as it stands, including a shared number not yet resolved.
uint32_t StoredMapping(const MapEntry* list, const MapEntry& entry) {
    if (!entry.mapping.entry) return entry.mapping.mode;
    int32_t k = MapPosition(list, entry.mapping.entry);
    return k < 0 ? kMappingCustom : kMappingShared + uint32_t(k);
}
