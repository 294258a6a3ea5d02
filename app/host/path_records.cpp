/*
 * Turns SVG subpaths into fixed-size binary path records and prints such records as text. The
 * output starts with one fill rule record; each subpath then adds a length record with its knot
 * count, followed by one record per knot. Numbers are stored high byte first, and points go in as
 * vertical then horizontal, which the text listing swaps back.
 */
#include "host/path_records.h"

#include <cmath>
#include <cstdio>

namespace qbhost {

namespace {
void Put16(std::vector<uint8_t>& v, int32_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>& v, int32_t x) {
    uint32_t u = uint32_t(x);
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(u >> s));
}
// Appends one record and pads it with zeros to kPathRecordSize. A negative count means no count
// field, while a count of 0 is written. A knot fills 2 + 6 × 4 = 26 bytes.
void Record(std::vector<uint8_t>& v, int16_t type, const int32_t* body, int words, int32_t count = -1) {
    size_t start = v.size();
    Put16(v, type);
    if (count >= 0) Put16(v, count);
    for (int i = 0; i < words; ++i) Put32(v, body[i]);
    v.resize(start + kPathRecordSize, 0);
}
int32_t Get32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }
}  // namespace

// Fixed point with 24 fraction bits: 0.5 becomes 8388608 and 1.0 becomes 16777216. Values outside
// about -128 to 128 are held at the nearest limit.
int32_t ToFixed824(double fraction) {
    double v = std::round(fraction * 16777216.0);
    // Written as a negation because every comparison with NaN is false.
    if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
    if (v > 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

std::vector<uint8_t> PathRecords(const std::vector<SvgSubpath>& path, const SvgPathSet& set, int32_t documentWidth,
                                 int32_t documentHeight) {
    // Coordinates are measured from the view box, or from the document's corner and size when
    // there is none.
    double ox = set.hasViewBox ? set.viewX : 0, oy = set.hasViewBox ? set.viewY : 0;
    double w = set.hasViewBox ? set.viewWidth : documentWidth, h = set.hasViewBox ? set.viewHeight : documentHeight;
    std::vector<uint8_t> out;
    int32_t none[6] = {0};
    Record(out, kFillRule, none, 0);
    for (const SvgSubpath& sp : path) {
        Record(out, sp.closed ? kClosedLength : kOpenLength, none, 0, int32_t(sp.knots.size()));
        for (const SvgKnot& k : sp.knots) {
            // With a view box starting at 50 and 100 wide, x = 75 gives 0.25, stored as 4194304.
            int32_t body[6] = {ToFixed824((k.inY - oy) / h),  ToFixed824((k.inX - ox) / w),
                               ToFixed824((k.y - oy) / h),    ToFixed824((k.x - ox) / w),
                               ToFixed824((k.outY - oy) / h), ToFixed824((k.outX - ox) / w)};
            int16_t type = sp.closed ? (k.smooth ? kClosedKnotLinked : kClosedKnotUnlinked)
                                     : (k.smooth ? kOpenKnotLinked : kOpenKnotUnlinked);
            Record(out, type, body, 6);
        }
    }
    return out;
}

std::string DescribeRecords(const std::vector<uint8_t>& r) {
    static const char* names[] = {"closed length", "closed knot, linked", "closed knot, unlinked", "open length",
                                  "open knot, linked", "open knot, unlinked", "fill rule"};
    std::string s;
    char line[256];
    // Stops before an incomplete last record, whose size is reported at the end.
    for (size_t at = 0; at + kPathRecordSize <= r.size(); at += kPathRecordSize) {
        int16_t type = int16_t(r[at] << 8 | r[at + 1]);
        const char* name = type >= 0 && type <= 6 ? names[type] : "other";
        if (type == kClosedLength || type == kOpenLength) {
            snprintf(line, sizeof line, "%2d %-22s %u knots\n", type, name, unsigned(r[at + 2] << 8 | r[at + 3]));
        } else if (type >= 1 && type <= 5) {
            const uint8_t* b = &r[at + 2];
            // Horizontal values sit 4 bytes after their vertical ones, hence b + 4 before b.
            snprintf(line, sizeof line, "%2d %-22s in (%.4f, %.4f) anchor (%.4f, %.4f) out (%.4f, %.4f)\n", type, name,
                     Get32(b + 4) / 16777216.0, Get32(b) / 16777216.0, Get32(b + 12) / 16777216.0,
                     Get32(b + 8) / 16777216.0, Get32(b + 20) / 16777216.0, Get32(b + 16) / 16777216.0);
        } else {
            snprintf(line, sizeof line, "%2d %s\n", type, name);
        }
        s += line;
    }
    if (r.size() % kPathRecordSize) s += "(" + std::to_string(r.size() % kPathRecordSize) + " trailing bytes)\n";
    return s;
}

}  // namespace qbhost
