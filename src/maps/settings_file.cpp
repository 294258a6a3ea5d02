/*
 * Saves the current style as one block of bytes and loads it back. Saving runs WriteSettings
 * twice, once to measure and once into a buffer of that size, before the file is written. Loading
 * reads the whole file, parses it in the order it was written into a copy of the style, repairs
 * the copy and only then replaces the style and its maps list. Both directions need a current
 * style and a session.
 */
#include "maps/settings_file.h"

#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "core/memory.h"
#include "core/session.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_record.h"
#include "platform/platform.h"
#include "style/image_names.h"
#include "style/read_repair.h"
#include "style/style.h"

namespace {

constexpr char kMagic[3] = {'Q', 'B', 'F'};
constexpr size_t kMaxFileName = 255;  // longer names are written but not read

void WriteBevel(ByteWriter& out, const BevelRecord& b) {
    out.U16(b.size);
    out.U16(b.depth);
    out.U16(b.miterLimit);
    out.U16(b.contourWord);
}

// Runs once for counting and once for writing, so it must give the same bytes both times.
// ReadFixedPart and ReadNamesAndMaps consume the fields in exactly this order; a field added here
// has to be added there too.
void WriteSettings(ByteWriter& out, const StyleParameters& s) {
    out.Bytes(kMagic, 3);
    out.U8(s.flags);
    WriteBevel(out, s.bevels[kBevelInner]);
    WriteBevel(out, s.bevels[kBevelOuter]);
    for (int c = 0; c < kComponentCount; ++c) {
        const MaterialRecord& m = s.materials[c];
        out.U32(m.colorWord);
        out.U8(m.shininess);
        out.U8(m.strength);
        out.U8(m.reflectivity);
        out.I32(s.materialLinks[c]);
    }
    out.U8(s.ambientRed);
    out.U8(s.ambientGreen);
    out.U8(s.ambientBlue);
    out.U8(s.reserved);
    for (const LightRecord& l : s.lights) {
        out.U32(l.colorWord);
        for (float d : l.direction) out.F32(d);
    }
    char name[kNameBufferSize] = "";
    if (s.reflectionImage) StoredImageName(s.reflectionImage->path, name, sizeof name);
    out.Text(name, strlen(name));
    uint32_t count = 0;
    for (const MapEntry* e = s.maps; e; e = e->next) ++count;
    out.U32(count);
    // The render rectangle starts with top, then left, while WriteMapRecords takes left first.
    WriteMapRecords(out, s.maps, count, gSession->renderRect[1], gSession->renderRect[0]);
}

bool ReadBevel(ByteReader& in, BevelRecord& b) {
    uint16_t size, depth, miter, contour;
    if (!in.U16(size) || !in.U16(depth) || !in.U16(miter) || !in.U16(contour)) return false;
    // Sizes, depths and miter limits above their maximum are held to it; the contour word is taken
    // as read.
    b.size = size < kMaxBevelSize ? size : kMaxBevelSize;
    b.depth = depth < kMaxBevelDepth ? depth : kMaxBevelDepth;
    b.miterLimit = miter < kMaxMiterLimit ? miter : kMaxMiterLimit;
    b.contourWord = contour;
    return true;
}

// The fixed part after the magic, into the working copy.
bool ReadFixedPart(ByteReader& in, StyleParameters& s) {
    uint8_t flags;
    // The byte still has to be consumed, or every later field would be read one byte early.
    if (!in.U8(flags)) return false;  // the view flags stay as they are
    if (!ReadBevel(in, s.bevels[kBevelInner]) || !ReadBevel(in, s.bevels[kBevelOuter]))
        return false;
    for (int c = 0; c < kComponentCount; ++c) {
        MaterialRecord& m = s.materials[c];
        // Fields land directly in the copy; a short read leaves it half filled, which does no harm
        // because ReadSettings then drops it.
        if (!in.U32(m.colorWord) || !in.U8(m.shininess) || !in.U8(m.strength) ||
            !in.U8(m.reflectivity) || !in.I32(s.materialLinks[c]))
            return false;
    }
    if (!in.U8(s.ambientRed) || !in.U8(s.ambientGreen) || !in.U8(s.ambientBlue) ||
        !in.U8(s.reserved))
        return false;
    for (LightRecord& l : s.lights) {
        uint32_t word;
        float d[3];
        if (!in.U32(word) || !in.F32(d[0]) || !in.F32(d[1]) || !in.F32(d[2])) return false;
        SetLightColor(l, word);
        SetLightDirection(l, d[0], d[1], d[2]);
    }
    return true;
}

void ShowNotFound(const char* prefix, const char* name) {
    char text[kMaxFileName + 64];
    snprintf(text, sizeof text, "%s%s", prefix, name);
    platform::ShowErrorBox(text);
}

// The reflection image name and the map records after the fixed part.
bool ReadNamesAndMaps(ByteReader& in, StyleParameters& copy) {
    uint16_t n;
    char name[kMaxFileName + 1] = "";
    if (!in.U16(n)) return false;
    // A name of 300 bytes, say, is skipped: name stays empty, no image is looked for, and the
    // reader stands at the map count.
    if (n <= kMaxFileName) {
        if (!in.Bytes(name, n)) return false;
        name[n] = 0;
    } else if (!in.Skip(n)) {
        return false;
    }
    // The image is looked for as soon as its name is read, also when the file ends right
    // after it: the user hears of a missing image even from a cut file.
    if (name[0]) {
        char path[kNameBufferSize];
        if (!ResolveImageName(name, path, sizeof path))
            ShowNotFound("Couldn't find reflection image file ", name);
        else if (ImageEntry* image = LoadImage(path, false))
            copy.reflectionImage = image;
    }
    // A count above kMaxStoredMaps reads no records at all, but the read still succeeds with an
    // empty maps list.
    uint32_t count;
    if (!in.U32(count)) return false;
    MapEntry* maps = nullptr;
    // A record cut short by the end of the file is dropped with everything after it.
    for (uint32_t i = 0; count <= kMaxStoredMaps && i < count; ++i) {
        StoredMap record;
        if (!ReadMapRecord(in, kMaxFileName, false, &record)) break;
        if (!AppendStoredMap(&maps, record, true)) {
            // Only the new list is released; copy.maps still points to the live style's list at
            // this point.
            ReleaseMapList(&maps);
            return false;
        }
    }
    // Until here the copy shared its list pointer with the live style. Replacing it lets
    // ReadSettings release the old list without touching the new one.
    copy.maps = maps;
    return true;
}

}  // namespace

bool EncodeSettingsFile(uint8_t** bytes, size_t* size) {
    *bytes = nullptr;
    *size = 0;
    StyleParameters* style = Style();
    if (!style || !gSession) return false;
    // A writer without a buffer only counts, which gives the size to allocate.
    ByteWriter counter;
    WriteSettings(counter, *style);
    uint8_t* buffer = AllocateArray<uint8_t>(counter.Size());
    if (!buffer) return false;
    ByteWriter out(buffer, counter.Size());
    WriteSettings(out, *style);
    if (!out.Ok() || out.Size() != counter.Size()) {
        Dispose(buffer);
        return false;
    }
    *bytes = buffer;
    *size = out.Size();
    // The buffer now belongs to the caller, who frees it with Dispose as WriteSettingsFile does.
    return true;
}

bool WriteSettingsFile(const char* path) {
    // Build the whole file in memory, then hand it over in one write.
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!EncodeSettingsFile(&bytes, &size)) return false;
    bool ok = platform::WriteFileAtomically(path, bytes, size);
    Dispose(bytes);
    return ok;
}

namespace {

// A file with another magic fails when presetOnly is set; otherwise it returns true and leaves the
// style as it was. A file shorter than three bytes fails either way.
bool ReadSettings(const char* path, bool presetOnly) {
    StyleParameters* style = Style();
    if (!style || !gSession) return false;
    void* data = nullptr;
    size_t size = 0;
    if (!platform::ReadWholeFile(path, AllocateBlock, &data, &size)) return false;
    ByteReader in(static_cast<const uint8_t*>(data), size);
    char magic[3];
    bool ok = in.Bytes(magic, 3);
    if (ok && memcmp(magic, kMagic, 3) != 0 && presetOnly) ok = false;
    if (ok && memcmp(magic, kMagic, 3) == 0) {
        // Everything goes into a copy; the style changes only once the file has been read.
        StyleParameters copy = *style;
        ok = ReadFixedPart(in, copy) && ReadNamesAndMaps(in, copy);
        if (ok) {
            RepairReadStyle(copy);
            // The old list has to go before the assignment overwrites its pointer; afterwards this
            // call would release the list just read.
            ReleaseMapList(&style->maps);
            *style = copy;
        }
    }
    // Reached whether parsing worked or not, so the file's block is freed on both outcomes.
    DisposeBlock(&data);
    return ok;
}

}  // namespace

bool ReadSettingsFile(const char* path) { return ReadSettings(path, false); }
bool ReadPresetFile(const char* path) { return ReadSettings(path, true); }
