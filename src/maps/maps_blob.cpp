/*
 * Packs a maps list into one memory block and unpacks it again, with a count ahead of the map
 * records. MapsBlobSize and WriteMapsBlob run the same WriteBlob, so the size asked for first
 * matches the bytes written afterwards as long as the list is unchanged.
 */
#include "maps/maps_blob.h"

#include "core/byte_io.h"
#include "maps/map_entry.h"
#include "maps/map_record.h"

namespace {

// The count is 16 bits; a longer list is written up to what it can tell.
uint32_t BlobCount(const MapEntry* list) {
    uint32_t n = 0;
    for (; list && n < 0xFFFF; list = list->next) ++n;
    return n;
}

void WriteBlob(ByteWriter& out, const MapEntry* list, int32_t left, int32_t top) {
    uint32_t count = BlobCount(list);
    out.U16(uint16_t(count));
    WriteMapRecords(out, list, count, left, top);
}

}  // namespace

size_t MapsBlobSize(const MapEntry* list) {
    ByteWriter counter;
    WriteBlob(counter, list, 0, 0);
    return counter.Size();
}

bool WriteMapsBlob(uint8_t* data, size_t size, const MapEntry* list, int32_t left, int32_t top) {
    ByteWriter out(data, size);
    WriteBlob(out, list, left, top);
    return out.Ok() && out.Size() == size;
}

bool ReadMapsBlob(const uint8_t* data, size_t size, MapEntry** list) {
    *list = nullptr;
    ByteReader in(data, size);
    uint16_t count;
    // Data too short for the count reads as an empty list, not as a failure.
    if (!in.U16(count)) return true;
    for (uint32_t i = 0; i < count; ++i) {
        StoredMap record;
        if (!ReadMapRecord(in, kMaxBlobName, true, &record)) break;
        if (!AppendStoredMap(list, record, false)) {
            // Entries appended so far are released so that the caller gets no partial list.
            ReleaseMapList(list);
            return false;
        }
    }
    return true;
}
