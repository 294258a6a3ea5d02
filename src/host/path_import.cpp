// Reading the host's path records: 26-byte big-endian records, length records followed by
// their knots, each knot three 8.24 points. Every record is read byte by byte within the
// handle's size, and anything that doesn't fit the format makes the whole path invalid.
#include "host/path_import.h"

#include "core/session.h"
#include "geometry/contour.h"
#include "geometry/pools.h"

using namespace hostapi;

namespace {

constexpr int16_t kPathInvalid = 2;
constexpr int32_t kRecordSize = 26;
constexpr int32_t kLimit = 30000;  // pixels, either way

GetPropertyProc PropertyProc() {
    FilterRecord* fr = CurrentFilterRecord();
    return fr && fr->propertyProcs ? fr->propertyProcs->getPropertyProc : nullptr;
}

struct Knot {
    int16_t type;
    Point824 before, anchor, after;  // preceding control point, anchor, leaving control point
};

struct RecordReader {
    const uint8_t* bytes;
    int32_t count;
    int32_t index = 0;

    int32_t Read32(int32_t at) const {
        return int32_t(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                       uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]));
    }
    // The next record of a path type (0 to 5), skipping all others; false at the end.
    bool Next(int16_t* type, int32_t* body) {
        while (index < count) {
            int32_t at = index++ * kRecordSize;
            int16_t t = int16_t(uint16_t(bytes[at]) << 8 | bytes[at + 1]);
            if (t < 0 || t > 5) continue;
            *type = t;
            if (t == 0 || t == 3) {
                body[0] = uint16_t(bytes[at + 2]) << 8 | bytes[at + 3];
            } else {
                for (int i = 0; i < 6; ++i) body[i] = Read32(at + 2 + 4 * i);
            }
            return true;
        }
        return false;
    }
};

// Each coordinate within ±16.0 and within ±30000 pixels of the document's origin.
bool InRange(const int32_t* v) {
    for (int i = 0; i < 6; ++i) {
        if (v[i] < -0x10000000 || v[i] > 0x0FFFFFFF) return false;
        int64_t dimension = (i & 1) ? gSession->documentWidth : gSession->documentHeight;
        int64_t pixel = (int64_t(v[i]) * dimension) >> 24;
        if (pixel < -kLimit || pixel > kLimit) return false;
    }
    return true;
}

bool TakeKnot(RecordReader& r, int16_t allowedFirst, Knot* k) {
    int32_t v[6];
    if (!r.Next(&k->type, v)) return false;
    if (k->type != allowedFirst && k->type != allowedFirst + 1) return false;
    if (!InRange(v)) return false;
    k->before = Point824{v[1], v[0]};
    k->anchor = Point824{v[3], v[2]};
    k->after = Point824{v[5], v[4]};
    return true;
}

bool AppendSegment(SubpathContour* c, const Knot& a, const Knot& b, int16_t linkedType) {
    bool smooth = a.type == linkedType && !(a.before == a.anchor) && !(a.after == a.anchor);
    if (a.after == a.anchor && b.before == b.anchor) return AppendLine(c, a.anchor, smooth);
    return AppendCurve(c, a.anchor, a.after, b.before, b.anchor, smooth);
}

enum class Subpath { kRead, kEnd, kFailed };

Subpath ReadSubpath(RecordReader& r, SubpathContour** list) {
    int16_t type;
    int32_t body[6];
    // Other records may come anywhere, the end of the path included: a path whose remaining
    // records are all of other kinds simply ends.
    if (!r.Next(&type, body)) return Subpath::kEnd;
    if (type != 0 && type != 3) return Subpath::kFailed;
    int32_t knots = body[0];
    if (knots == 0) return Subpath::kRead;
    if (knots == 1) {  // a lone knot draws nothing; it must still be there
        int32_t ignored[6];
        return r.Next(&type, ignored) ? Subpath::kRead : Subpath::kFailed;
    }
    if (int64_t(r.index) + knots > r.count) return Subpath::kFailed;
    int16_t allowed = type == 0 ? 1 : 4;  // the linked type; +1 is the unlinked one
    Knot first, previous, current;
    if (!TakeKnot(r, allowed, &first)) return Subpath::kFailed;
    SubpathContour* c = CreateContour();
    if (!c) return Subpath::kFailed;
    previous = first;
    bool ok = true;
    for (int32_t i = 1; i < knots && ok; ++i) {
        ok = TakeKnot(r, allowed, &current) && AppendSegment(c, previous, current, allowed);
        previous = current;
    }
    // Open subpaths are closed as well.
    if (ok) ok = AppendSegment(c, previous, first, allowed);
    if (!ok) {
        ReleaseContourList(&c);
        return Subpath::kFailed;
    }
    c->nextContour = *list;
    *list = c;
    return Subpath::kRead;
}

SubpathContour* ReadRecords(const uint8_t* bytes, int32_t size) {
    RecordReader reader{bytes, size / kRecordSize};
    if (reader.count <= 0) return nullptr;
    SubpathContour* list = nullptr;
    while (reader.index < reader.count) {
        Subpath s = ReadSubpath(reader, &list);
        if (s == Subpath::kEnd) break;
        if (s == Subpath::kFailed) {
            ReleaseContourList(&list);
            EmptyPool(gPathVertexPool);
            return nullptr;
        }
    }
    return list;
}

}  // namespace

int32_t PathCount() {
    GetPropertyProc get = PropertyProc();
    if (Failed() || !get) return -1;
    intptr_t value = 0;
    OSErr err = get(kPhotoshopSignature, propNumberOfPaths, 0, &value, nullptr);
    if (err != noErr) {
        SetResult(err);
        return -1;
    }
    return int32_t(value);
}

int32_t TargetPathIndex() {
    GetPropertyProc get = PropertyProc();
    if (Failed() || !get) return -1;
    intptr_t value = 0;
    if (get(kPhotoshopSignature, propTargetPathIndex, 0, &value, nullptr) != noErr) return -1;
    return int32_t(value);
}

SubpathContour* ReadPath(int32_t index) {
    GetPropertyProc get = PropertyProc();
    FilterRecord* fr = CurrentFilterRecord();
    SubpathContour* list = nullptr;
    if (!Failed() && get && fr->handleProcs) {
        Handle h = nullptr;
        OSErr err = get(kPhotoshopSignature, propPathContents, index, nullptr, &h);
        if (err != noErr) {
            SetResult(err);
        } else if (h) {
            const HandleProcs* hp = fr->handleProcs;
            Ptr bytes = hp->lockProc(h, false);
            if (bytes) {
                list = ReadRecords(reinterpret_cast<const uint8_t*>(bytes), hp->getSizeProc(h));
                hp->unlockProc(h);
            }
            hp->disposeProc(h);
        }
    }
    if (!list && !Failed()) SetResult(kPathInvalid);
    return list;
}
