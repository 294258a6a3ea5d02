// The host's path records: 26 bytes each, big-endian. A knot is six 8.24 fractions of the
// document size (preceding control vertical, horizontal, anchor vertical, horizontal, leaving
// control vertical, horizontal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/svg_path.h"

namespace qbhost {

constexpr size_t kPathRecordSize = 26;
enum PathRecordType : int16_t {
    kClosedLength = 0,
    kClosedKnotLinked = 1,
    kClosedKnotUnlinked = 2,
    kOpenLength = 3,
    kOpenKnotLinked = 4,
    kOpenKnotUnlinked = 5,
    kFillRule = 6,
};

// One path's records, a fill-rule record first as a real host writes it. Coordinates are
// taken relative to the view box (or, without one, to the document's pixels) and become
// fractions of the document; values beyond what 8.24 can hold are clamped.
std::vector<uint8_t> PathRecords(const std::vector<SvgSubpath>& path, const SvgPathSet& set,
                                 int32_t documentWidth, int32_t documentHeight);

// 8.24 from a fraction, clamped to the 32-bit range.
int32_t ToFixed824(double fraction);

// A readable listing of records, one per line (for `quillbend paths`).
std::string DescribeRecords(const std::vector<uint8_t>& records);

}  // namespace qbhost
