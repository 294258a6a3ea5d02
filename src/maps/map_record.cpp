/*
 * Turns map entries into flat byte records and back. WriteMapRecords walks a list and emits the
 * fixed fields, then the image name; reading takes two steps, ReadMapRecord parsing bytes into a
 * StoredMap and AppendStoredMap building a list entry from it. An appended entry has its centre in
 * document pixels and its mapping as a bare number until PrepareMaps converts both.
 */
#include "maps/map_record.h"

#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "maps/map_entry.h"
#include "platform/platform.h"
#include "style/image_names.h"

void WriteMapRecords(ByteWriter& out, const MapEntry* list, uint32_t count, int32_t left,
                     int32_t top) {
    for (const MapEntry* e = list; e && count; e = e->next, --count) {
        out.U32(e->flagWord);
        out.I32(e->amount);
        // A shared placement is a pointer in memory but a number in the record, so the list head
        // goes along.
        out.U32(StoredMapping(list, *e));
        out.F32(float(left) + e->centerX);
        out.F32(float(top) + e->centerY);
        out.F32(e->width);
        out.F32(e->height);
        out.F32(e->angle);
        char name[kNameBufferSize] = "";
        if (e->image && !(e->flagWord & kMapBackground)) StoredImageName(e->image->path, name, sizeof name);
        out.Text(name, strlen(name));
    }
}

bool ReadMapRecord(ByteReader& in, size_t nameLimit, bool keepCut, StoredMap* map) {
    StoredMap m{};
    uint16_t n = 0;
    if (!in.U32(m.flagWord) || !in.I32(m.amount) || !in.U32(m.mapping) || !in.F32(m.centerX) ||
        !in.F32(m.centerY) || !in.F32(m.width) || !in.F32(m.height) || !in.F32(m.angle) ||
        !in.U16(n))
        return false;
    // Leaves room in the name buffer for the terminating zero.
    if (nameLimit > kMaxImagePath) nameLimit = kMaxImagePath;
    // With n = 300 and a limit of 255, keepCut takes 255 bytes and skips 45; otherwise none are
    // taken and all 300 are skipped.
    size_t take = n <= nameLimit ? n : keepCut ? nameLimit : 0;
    if (!in.Bytes(m.name, take) || !in.Skip(n - take)) return false;
    m.name[take] = 0;
    *map = m;
    return true;
}

bool AppendStoredMap(MapEntry** list, const StoredMap& map, bool reportMissing) {
    MapEntry* e = NewMapEntry();
    if (!e) return false;
    AppendMapEntry(list, e);
    e->flagWord = map.flagWord;
    e->amount = map.amount;
    // Stays a raw number here because it may refer to an entry not yet appended.
    e->mapping.mode = map.mapping;
    e->centerX = map.centerX;
    e->centerY = map.centerY;
    e->width = map.width;
    e->height = map.height;
    e->angle = map.angle;
    if (!map.name[0] || (map.flagWord & kMapBackground)) return true;
    char path[kNameBufferSize];
    if (ResolveImageName(map.name, path, sizeof path)) {
        e->image = LoadImage(path, MapNeedsIntensity(map.flagWord));
    } else if (reportMissing) {
        char text[kMaxImagePath + 64];
        snprintf(text, sizeof text, "Couldn't find image file %s", map.name);
        platform::ShowErrorBox(text);
    }
    return true;
}
