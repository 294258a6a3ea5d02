/*
 * Carries the style to and from the host's scripting descriptor, where each value is stored under
 * a four-character key. Reading opens the descriptor with a list of wanted keys, hands each key
 * that arrives to the reader of the bevel, light, material or single value it belongs to, and then
 * derives and repairs what depends on several keys. Writing puts the same values under the same
 * keys and swaps the finished descriptor in for the old one. Both directions first check the
 * host's procedure tables, and the helpers rely on that check when they call through them. Packing
 * on one side must match unpacking on the other.
 */
#include "maps/descriptor.h"

#include <cstring>

#include "core/session.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/maps_blob.h"
#include "style/image_names.h"
#include "style/read_repair.h"
#include "style/style.h"

using namespace hostapi;

namespace {

// Per-light and per-material keys: a letter, the number 1..3, then two letters.
constexpr FourCC IndexedKey(char a, int index, char c, char d) {
    // The index counts from 0 but the key from 1, so 'l', 0, 'C', 'L' gives "l1CL", or 0x6C31434C.
    // An index above 2 would make a key that nothing here asks for.
    return FourCC(uint8_t(a)) << 24 | FourCC(uint8_t('1' + index)) << 16 |
           FourCC(uint8_t(c)) << 8 | FourCC(uint8_t(d));
}
constexpr FourCC Key(char a, char b, char c, char d) {
    return FourCC(uint8_t(a)) << 24 | FourCC(uint8_t(b)) << 16 | FourCC(uint8_t(c)) << 8 |
           FourCC(uint8_t(d));
}
constexpr FourCC kRenderModeKey = Code("rndR");
constexpr FourCC kReflectionKey = Code("rfMP");
constexpr FourCC kMapsKey = Code("maPS");

// Bevel keys: 'ie..' for the inner, 'oe..' for the outer bevel.
constexpr FourCC BevelKey(int bevel, char c, char d) {
    return Key(bevel == kBevelInner ? 'i' : 'o', 'e', c, d);
}

// Every key the reader asks for, in writing order, without the render mode; ends with 0.
struct KeyArray {
    // Two bevels with 4 keys, three lights with 4, the ambient colour, three materials with 3 and
    // the last three keys make 8 + 12 + 1 + 9 + 3 = 33. The closing 0 takes the 34th place, so a
    // new key needs a larger array.
    DescriptorKeyID keys[34];
    constexpr KeyArray() : keys{} {
        int n = 0;
        for (int b = 0; b < 2; ++b) {
            keys[n++] = BevelKey(b, 'S', 'Z');
            keys[n++] = BevelKey(b, 'D', 'P');
            keys[n++] = BevelKey(b, 'M', 'L');
            keys[n++] = BevelKey(b, 'F', 'L');
        }
        for (int i = 0; i < 3; ++i) {
            keys[n++] = IndexedKey('l', i, 'C', 'L');
            keys[n++] = IndexedKey('l', i, 'P', 'X');
            keys[n++] = IndexedKey('l', i, 'P', 'Y');
            keys[n++] = IndexedKey('l', i, 'P', 'Z');
        }
        keys[n++] = Code("amCL");
        for (int i = 0; i < 3; ++i) {
            keys[n++] = IndexedKey('m', i, 'C', 'L');
            keys[n++] = IndexedKey('m', i, 'D', 't');
            keys[n++] = IndexedKey('m', i, 'L', 'K');
        }
        keys[n++] = Code("flgS");
        keys[n++] = kReflectionKey;
        keys[n++] = kMapsKey;
        keys[n] = 0;
    }
};
constexpr KeyArray kReadKeys;

// Wraps the host's read calls for the key that getKeyProc delivered last. A result of false means
// the value must not be used; callers then leave the style's field as it is.
struct Reader {
    ReadDescriptorProcs* procs;
    PIReadDescriptor token;

    bool Integer(int32_t& v) { return procs->getIntegerProc(token, &v) == noErr; }
    // Pinned by the host, and again here so that a host that doesn't pin can't break a range.
    bool Pinned(int32_t lo, int32_t hi, int32_t& v) {
        if (procs->getPinnedIntegerProc(token, lo, hi, &v) != noErr) return false;
        v = v < lo ? lo : v > hi ? hi : v;
        return true;
    }
    bool Float(float& v) {
        // The host writes a double, so the value goes through a local one. A failed call thus
        // leaves v untouched, which lets ReadLightKey ignore the result.
        double d;
        if (procs->getFloatProc(token, &d) != noErr) return false;
        v = float(d);
        return true;
    }
};

void ReadReflection(Reader& r, StyleParameters& style) {
    Str255 s{};
    // A Pascal string: the first byte is the length, the characters follow without a terminator.
    // An empty name keeps the current reflection image.
    if (r.procs->getStringProc(r.token, &s) != noErr || s[0] == 0) return;
    // The length byte can't exceed 255, so the longest name and its terminator just fit.
    char name[256];
    memcpy(name, s + 1, s[0]);
    name[s[0]] = 0;
    char path[kNameBufferSize];
    if (!ResolveImageName(name, path, sizeof path)) return;
    // The style changes only if the image loads; a name that can't be resolved or loaded keeps the
    // previous reflection image.
    if (ImageEntry* image = LoadImage(path, false)) style.reflectionImage = image;
}

void ReadMaps(Reader& r, StyleParameters& style) {
    // The handle with the text belongs to this function once the call succeeds, so it is unlocked
    // and disposed of below whether or not the blob could be parsed.
    Handle h = nullptr;
    if (r.procs->getTextProc(r.token, &h) != noErr || !h) return;
    HandleProcs* hp = gSession->filterRecord->handleProcs;
    int32_t size = hp->getSizeProc(h);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(hp->lockProc(h, false));
    MapEntry* maps = nullptr;
    // The blob is parsed into a separate list first. The style's maps are released only when that
    // has worked, so a damaged blob leaves them in place.
    if (bytes && size >= 0 && ReadMapsBlob(bytes, size_t(size), &maps)) {
        ReleaseMapList(&style.maps);
        style.maps = maps;
    }
    hp->unlockProc(h);
    hp->disposeProc(h);
}

// The result says whether the key belongs to this bevel, not whether its value could be read. A
// failed read still returns true, which ends the search in ReadKey and keeps the old field.
// ReadLightKey and ReadMaterialKey follow the same rule.
bool ReadBevelKey(Reader& r, FourCC key, BevelRecord& b, int bevel) {
    int32_t v;
    if (key == BevelKey(bevel, 'S', 'Z')) {
        if (r.Pinned(0, kMaxBevelSize, v)) b.size = uint16_t(v);
    } else if (key == BevelKey(bevel, 'D', 'P')) {
        if (r.Pinned(0, kMaxBevelDepth, v)) b.depth = uint16_t(v);
    } else if (key == BevelKey(bevel, 'M', 'L')) {
        if (r.Pinned(0, kMaxMiterLimit, v)) b.miterLimit = uint16_t(v);
    } else if (key == BevelKey(bevel, 'F', 'L')) {
        if (r.Integer(v)) b.contourWord = uint16_t(v);
    } else {
        return false;
    }
    return true;
}

bool ReadLightKey(Reader& r, FourCC key, LightRecord& l, int i) {
    int32_t v;
    if (key == IndexedKey('l', i, 'C', 'L')) {
        if (r.Integer(v)) SetLightColor(l, uint32_t(v));
    } else if (key == IndexedKey('l', i, 'P', 'X')) {
        r.Float(l.direction[0]);
    } else if (key == IndexedKey('l', i, 'P', 'Y')) {
        r.Float(l.direction[1]);
    } else if (key == IndexedKey('l', i, 'P', 'Z')) {
        r.Float(l.direction[2]);
    } else {
        return false;
    }
    return true;
}

bool ReadMaterialKey(Reader& r, FourCC key, StyleParameters& s, int i) {
    MaterialRecord& m = s.materials[i];
    int32_t v;
    if (key == IndexedKey('m', i, 'C', 'L')) {
        if (r.Integer(v)) m.colorWord = uint32_t(v);
    } else if (key == IndexedKey('m', i, 'D', 't')) {
        if (r.Integer(v)) {
            // Three bytes share one integer, lowest first. WriteDescriptor packs shininess 10,
            // strength 20 and reflectivity 30 as 10 + 5120 + 1966080 = 1971210, and these shifts
            // take the same three numbers out again.
            m.shininess = uint8_t(v);
            m.strength = uint8_t(v >> 8);
            m.reflectivity = uint8_t(v >> 16);
        }
    } else if (key == IndexedKey('m', i, 'L', 'K')) {
        // -1 is a valid value here, below the component numbers that start at 0; anything outside
        // the range is pulled to its nearest end.
        if (r.Pinned(-1, kComponentCount - 1, v)) s.materialLinks[i] = v;
    } else {
        return false;
    }
    return true;
}

// Offers the key to each bevel, light and material in turn, and the first that knows it ends the
// search. What is left is compared with the single keys; an unknown key changes nothing.
void ReadKey(Reader& r, FourCC key, StyleParameters& s) {
    for (int b = 0; b < 2; ++b)
        if (ReadBevelKey(r, key, s.bevels[b], b)) return;
    for (int i = 0; i < 3; ++i)
        if (ReadLightKey(r, key, s.lights[i], i) || ReadMaterialKey(r, key, s, i)) return;
    int32_t v;
    if (key == Code("amCL")) {
        if (r.Integer(v)) {
            // Red is in the third byte, green in the second and blue in the lowest: 16744448 gives
            // 255, 128 and 0. WriteDescriptor builds the number in the same order.
            s.ambientRed = uint8_t(v >> 16);
            s.ambientGreen = uint8_t(v >> 8);
            s.ambientBlue = uint8_t(v);
        }
    } else if (key == Code("flgS")) {
        if (r.Integer(v)) s.flags = uint8_t(v);
    } else if (key == kRenderModeKey) {
        if (r.Integer(v)) s.renderMode = uint8_t(v);
    } else if (key == kReflectionKey) {
        ReadReflection(r, s);
    } else if (key == kMapsKey) {
        ReadMaps(r, s);
    }
}

// The counterpart of Reader, except that the key is passed with each value instead of coming from
// the host.
struct Writer {
    WriteDescriptorProcs* procs;
    PIWriteDescriptor token;

    void Integer(FourCC key, int32_t v) { procs->putIntegerProc(token, key, v); }
    void Float(FourCC key, float v) {
        // The host takes the address of a double, so the float has to be widened into a local
        // variable first.
        double d = v;
        procs->putFloatProc(token, key, &d);
    }
};

void WriteReflection(Writer& w, const StyleParameters& s) {
    // Without an image, or with a name that can't be stored, the key is left out altogether rather
    // than written empty.
    if (!s.reflectionImage) return;
    char name[kNameBufferSize];
    // A host string holds 255 characters; a cut name would name another file.
    if (!StoredImageName(s.reflectionImage->path, name, sizeof name) || strlen(name) > 255) return;
    Str255 str{};
    // The length was checked above, so it fits the single length byte, and at most 255 characters
    // are copied behind it.
    str[0] = uint8_t(strlen(name));
    memcpy(str + 1, name, str[0]);
    w.procs->putStringProc(w.token, kReflectionKey, str);
}

void WriteMaps(Writer& w, const StyleParameters& s) {
    HandleProcs* hp = gSession->filterRecord->handleProcs;
    // The size is computed from the list before the handle is made, and the same number is then
    // given to the writer as its limit, so the list must not change in between.
    size_t size = MapsBlobSize(s.maps);
    Handle h = hp->newProc(int32_t(size));
    if (!h) return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(hp->lockProc(h, false));
    // The horizontal origin of the render rectangle goes first, then the vertical one, the reverse
    // of their order in renderRect.
    bool ok = bytes && WriteMapsBlob(bytes, size, s.maps, gSession->renderRect[1],
                                     gSession->renderRect[0]);
    hp->unlockProc(h);
    // The key is put only if the whole blob was written. The handle is unlocked before the host
    // gets it and is disposed of here either way.
    if (ok) w.procs->putTextProc(w.token, kMapsKey, h);
    hp->disposeProc(h);
}

}  // namespace

// Tells whether descriptors can be used at all: a filter record, version 0 parameters, both
// procedure tables filled, and handle procedures. ReadDescriptor, WriteDescriptor and the map
// helpers use the session's filter record and these pointers without testing them again, so they
// may run only after this has returned true.
bool DescriptorAvailable() {
    FilterRecord* fr = CurrentFilterRecord();
    PIDescriptorParameters* p = fr ? fr->descriptorParameters : nullptr;
    if (!p || p->descriptorParametersVersion != 0) return false;
    const ReadDescriptorProcs* r = p->readDescriptorProcs;
    const WriteDescriptorProcs* w = p->writeDescriptorProcs;
    // The tables are only as long as the host says; no entry beyond that is looked at.
    if (!r || !w || r->readDescriptorProcsVersion < 0 || w->writeDescriptorProcsVersion < 0 ||
        r->numReadDescriptorProcs < 18 || w->numWriteDescriptorProcs < 16)
        return false;
    // These are the 18 entries the count check above asks for, and the write table below has its
    // 16. Every one must be set, including those this code doesn't call. If an entry is added
    // here, the matching count has to rise with it, or the list would read beyond a shorter table.
    const void* read[] = {
        reinterpret_cast<const void*>(r->openReadDescriptorProc),
        reinterpret_cast<const void*>(r->closeReadDescriptorProc),
        reinterpret_cast<const void*>(r->getKeyProc),
        reinterpret_cast<const void*>(r->getIntegerProc),
        reinterpret_cast<const void*>(r->getFloatProc),
        reinterpret_cast<const void*>(r->getUnitFloatProc),
        reinterpret_cast<const void*>(r->getBooleanProc),
        reinterpret_cast<const void*>(r->getTextProc),
        reinterpret_cast<const void*>(r->getAliasProc),
        reinterpret_cast<const void*>(r->getEnumeratedProc),
        reinterpret_cast<const void*>(r->getClassProc),
        reinterpret_cast<const void*>(r->getSimpleReferenceProc),
        reinterpret_cast<const void*>(r->getObjectProc),
        reinterpret_cast<const void*>(r->getCountProc),
        reinterpret_cast<const void*>(r->getStringProc),
        reinterpret_cast<const void*>(r->getPinnedIntegerProc),
        reinterpret_cast<const void*>(r->getPinnedFloatProc),
        reinterpret_cast<const void*>(r->getPinnedUnitFloatProc),
    };
    const void* write[] = {
        reinterpret_cast<const void*>(w->openWriteDescriptorProc),
        reinterpret_cast<const void*>(w->closeWriteDescriptorProc),
        reinterpret_cast<const void*>(w->putIntegerProc),
        reinterpret_cast<const void*>(w->putFloatProc),
        reinterpret_cast<const void*>(w->putUnitFloatProc),
        reinterpret_cast<const void*>(w->putBooleanProc),
        reinterpret_cast<const void*>(w->putTextProc),
        reinterpret_cast<const void*>(w->putAliasProc),
        reinterpret_cast<const void*>(w->putEnumeratedProc),
        reinterpret_cast<const void*>(w->putClassProc),
        reinterpret_cast<const void*>(w->putSimpleReferenceProc),
        reinterpret_cast<const void*>(w->putObjectProc),
        reinterpret_cast<const void*>(w->putCountProc),
        reinterpret_cast<const void*>(w->putStringProc),
        reinterpret_cast<const void*>(w->putScopedClassProc),
        reinterpret_cast<const void*>(w->putScopedObjectProc),
    };
    for (const void* proc : read)
        if (!proc) return false;
    for (const void* proc : write)
        if (!proc) return false;
    // Handles are needed as well: for the maps text, and to dispose of the descriptor itself.
    return fr->handleProcs != nullptr;
}

bool ReadDescriptor() {
    StyleParameters* style = Style();
    if (!style) return false;
    // The dialog is on until the host says otherwise, so the early return below leaves it showing.
    style->showDialog = 1;
    if (!DescriptorAvailable()) return false;
    FilterRecord* fr = gSession->filterRecord;
    PIDescriptorParameters* params = fr->descriptorParameters;
    Reader r{params->readDescriptorProcs, nullptr};
    // The key list is a constant with static lifetime, so it stays valid for as long as the token
    // is open.
    r.token = r.procs->openReadDescriptorProc(params->descriptor, kReadKeys.keys);
    bool ok = false;
    if (r.token) {
        DescriptorKeyID key;
        DescriptorTypeID type;
        int32_t flags;
        while (r.procs->getKeyProc(r.token, &key, &type, &flags)) ReadKey(r, key, *style);
        // Closing also reports errors that came up during the reads, so the outcome is known only
        // here, after the style has already been changed.
        OSErr err = r.procs->closeReadDescriptorProc(r.token);
        // The descriptor has been used up. Clearing the pointer along with the handle keeps
        // WriteDescriptor from disposing of it a second time.
        if (params->descriptor) {
            fr->handleProcs->disposeProc(params->descriptor);
            params->descriptor = nullptr;
        }
        // A light's direction arrives as three separate keys in whatever order the host delivers
        // them. The half vector is therefore updated once after the loop, not from a partly read
        // direction.
        for (LightRecord& l : style->lights) UpdateHalfVector(l);
        RepairReadStyle(*style);
        ok = err == noErr;
        // A missing parameter makes the result false but isn't passed on as an error; the fields
        // without a key simply keep their values.
        if (err != noErr && err != errMissingParameter) SetResult(err);
    }
    // Runs even if the descriptor couldn't be opened, because the host's wish about the dialog
    // doesn't depend on it.
    style->showDialog = params->playInfo == plugInDialogDisplay ? 1 : 0;
    return ok;
}

bool WriteDescriptor() {
    StyleParameters* style = Style();
    if (!style || !DescriptorAvailable()) return false;
    FilterRecord* fr = gSession->filterRecord;
    PIDescriptorParameters* params = fr->descriptorParameters;
    Writer w{params->writeDescriptorProcs, nullptr};
    w.token = w.procs->openWriteDescriptorProc();
    // Returning here leaves the existing descriptor in place, since it is disposed of only further
    // down.
    if (!w.token) return false;
    const StyleParameters& s = *style;
    for (int b = 0; b < 2; ++b) {
        w.Integer(BevelKey(b, 'S', 'Z'), s.bevels[b].size);
        w.Integer(BevelKey(b, 'D', 'P'), s.bevels[b].depth);
        w.Integer(BevelKey(b, 'M', 'L'), s.bevels[b].miterLimit);
        w.Integer(BevelKey(b, 'F', 'L'), s.bevels[b].contourWord);
    }
    for (int i = 0; i < 3; ++i) {
        // The cast only changes the type to the signed one the host takes; the reader casts back
        // to unsigned, so a colour with its top bit set survives the round trip.
        w.Integer(IndexedKey('l', i, 'C', 'L'), int32_t(s.lights[i].colorWord));
        w.Float(IndexedKey('l', i, 'P', 'X'), s.lights[i].direction[0]);
        w.Float(IndexedKey('l', i, 'P', 'Y'), s.lights[i].direction[1]);
        w.Float(IndexedKey('l', i, 'P', 'Z'), s.lights[i].direction[2]);
    }
    w.Integer(Code("amCL"), s.ambientRed * 65536 + s.ambientGreen * 256 + s.ambientBlue);
    for (int i = 0; i < 3; ++i) {
        const MaterialRecord& m = s.materials[i];
        w.Integer(IndexedKey('m', i, 'C', 'L'), int32_t(m.colorWord));
        w.Integer(IndexedKey('m', i, 'D', 't'), m.shininess + m.strength * 256 + m.reflectivity * 65536);
        w.Integer(IndexedKey('m', i, 'L', 'K'), s.materialLinks[i]);
    }
    w.Integer(Code("flgS"), s.flags);
    w.Integer(kRenderModeKey, s.renderMode);
    WriteReflection(w, s);
    WriteMaps(w, s);
    // The old descriptor has to go before its pointer is overwritten, or its handle would leak.
    if (params->descriptor) {
        fr->handleProcs->disposeProc(params->descriptor);
        params->descriptor = nullptr;
    }
    // Starts as null, so if closing delivers no handle the parameters hold null and not a stale
    // pointer.
    PIDescriptorHandle written = nullptr;
    w.procs->closeWriteDescriptorProc(w.token, &written);
    params->descriptor = written;
    params->recordInfo = plugInDialogOptional;
    return true;
}
