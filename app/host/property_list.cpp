/*
 * Decodes a module's binary property list into a PropertyList and turns that record into text.
 * ParsePropertyList reads a header word, a version and a count, then for each property a vendor,
 * key, id and length through Reader, and interprets the data in place according to the key. Known
 * keys fill fields and the others are only noted, so an unfamiliar property is no error. A bad
 * length or a malformed known property ends the parse, leaving in the record what was read so far.
 */
#include "host/property_list.h"

#include <cstdio>

#include "hostapi/hostapi.h"

namespace qbhost {

namespace {
// Walks the bytes as little-endian numbers, refusing a read that would pass the end. at_ must stay
// at or below n_, since Left subtracts the two unsigned values and would wrap; Skip leaves that
// check to its caller.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool U8(uint8_t* v) {
        if (at_ + 1 > n_) return false;
        *v = p_[at_++];
        return true;
    }
    bool U16(uint16_t* v) {
        uint8_t a, b;
        if (!U8(&a) || !U8(&b)) return false;
        *v = uint16_t(a | b << 8);
        return true;
    }
    bool U32(uint32_t* v) {
        uint16_t a, b;
        if (!U16(&a) || !U16(&b)) return false;
        *v = uint32_t(a) | uint32_t(b) << 16;
        return true;
    }
    size_t At() const { return at_; }
    size_t Left() const { return n_ - at_; }
    void Skip(size_t k) { at_ += k; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// A length-prefixed string inside one property's data.
bool PString(const uint8_t* d, uint32_t len, std::string* s) {
    // The first byte is the text's length, so a value of 5 needs len to be at least 6; padding
    // after the text is ignored. The empty-data test must come first because it guards d[0].
    if (len < 1 || d[0] > len - 1) return false;
    s->assign(reinterpret_cast<const char*>(d + 1), d[0]);
    return true;
}

// A zero-terminated string inside one property's data.
bool CString(const uint8_t* d, uint32_t len, std::string* s) {
    size_t n = 0;
    while (n < len && d[n]) ++n;
    if (n == len) return false;
    s->assign(reinterpret_cast<const char*>(d), n);
    return true;
}

// Needs four readable bytes, which callers check first; 01 02 00 00 gives 0x201.
uint32_t LE32(const uint8_t* d) { return d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24; }
}  // namespace

bool ParsePropertyList(const uint8_t* bytes, size_t size, PropertyList* out, std::string* error) {
    using hostapi::Code;
    *out = PropertyList{};
    Reader r(bytes, size);
    uint16_t header;
    uint32_t version, count;
    if (!r.U16(&header) || !r.U32(&version) || !r.U32(&count))
        return *error = "property list is truncated", false;
    if (header != hostapi::kPropertyListHeader)
        return *error = "property list does not begin with the word 1 (" + std::to_string(header) + ")", false;
    if (version != hostapi::kPropertyListVersion)
        return *error = "property list version " + std::to_string(version) + " is not 0", false;
    // Nothing is allocated from the count, so an inflated one merely runs into the truncation
    // error. Bytes after the last counted property are not examined.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t vendor, key, id, len;
        size_t at = r.At();
        if (!r.U32(&vendor) || !r.U32(&key) || !r.U32(&id) || !r.U32(&len))
            return *error = "property " + std::to_string(i + 1) + " of " + std::to_string(count) +
                            " is truncated (offset " + std::to_string(at) + ")", false;
        // Past this test d[0] to d[len - 1] are readable, so each branch below needs to check only
        // len.
        if (len > r.Left())
            return *error = "property '" + FourCCText(key) + "' claims " + std::to_string(len) +
                            " bytes, " + std::to_string(r.Left()) + " remain", false;
        const uint8_t* d = bytes + r.At();
        bool ok = true;
        if (vendor != hostapi::kPhotoshopSignature) {
            out->otherKeys.push_back(key);
        } else if (key == Code("kind")) {
            ok = len >= 4 && (out->kind = LE32(d), true);
        } else if (key == Code("name")) {
            ok = PString(d, len, &out->name);
        } else if (key == Code("catg")) {
            ok = PString(d, len, &out->category);
        } else if (key == Code("enbl")) {
            ok = CString(d, len, &out->enableCondition);
        } else if (key == Code("vers")) {
            ok = len >= 4 && (out->version = LE32(d), true);
        } else if (key == Code("wx86")) {
            ok = CString(d, len, &out->entryPoint) && !out->entryPoint.empty();
        } else if (key == Code("mode")) {
            ok = len >= 2;
            // High byte first, unlike the numbers around it: bytes 0x12 0x34 give 0x1234.
            if (ok) out->hasModes = true, out->modes = uint16_t(d[0] << 8 | d[1]);
        } else if (key == Code("hstm")) {
            std::string scope;
            // A zero word, the class, the event and a 16-bit id take 14 bytes, and at least one
            // more holds the terminator of the scope, which is checked but not kept.
            ok = len >= 15 && LE32(d) == 0 && CString(d + 14, len - 14, &scope);
            if (ok) {
                out->hasTerminology = true;
                out->terminologyClass = LE32(d + 4);
                out->terminologyEvent = LE32(d + 8);
                out->terminologyId = int16_t(d[12] | d[13] << 8);
            }
        } else if (key == Code("fici")) {
            ok = len >= 28;
            for (uint32_t c = 0; ok && c < 7; ++c)
                out->filterCases.push_back({d[4 * c], d[4 * c + 1], d[4 * c + 2], d[4 * c + 3]});
        } else {
            out->otherKeys.push_back(key);
        }
        if (!ok) return *error = "property '" + FourCCText(key) + "' is malformed", false;
        // The length counts the padding; a list that leaves it out is read the same way.
        size_t step = (size_t(len) + 3) & ~size_t(3);
        // A length of 5 moves on by 8. Stopping at Left() lets the final property lack its padding
        // without moving past the end.
        r.Skip(step < r.Left() ? step : r.Left());
    }
    return true;
}

std::string FourCCText(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Takes the highest byte first, so 0x6B696E64 gives "kind"; unprintable bytes show as '?'.
        char c = char(code >> shift);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string ModeNames(uint16_t modes) {
    static const char* names[] = {"Bitmap", "Grayscale", "Indexed", "RGB", "CMYK", "HSL", "HSB",
                                  "Multichannel", "Duotone", "Lab"};
    std::string s;
    // All 16 modes are tried but only ten have names; the test on i keeps the lookup inside the
    // table.
    for (int i = 0; i < 16; ++i) {
        if (!(modes & hostapi::ModeFlag(hostapi::ImageMode(i)))) continue;
        if (!s.empty()) s += ", ";
        s += i < 10 ? names[i] : "mode " + std::to_string(i);
    }
    return s.empty() ? "none" : s;
}

std::string FormatPropertyList(const PropertyList& p) {
    std::string s;
    char line[256];
    auto add = [&](const char* label, const std::string& value) {
        snprintf(line, sizeof line, "%-18s %s\n", label, value.c_str());
        s += line;
    };
    add("kind:", FourCCText(p.kind) + (p.kind == hostapi::Code("8BFM") ? " (filter)" : ""));
    add("name:", "\"" + p.name + "\"");
    add("category:", "\"" + p.category + "\"");
    // The major number is in the upper half: 0x00010002 prints as 1.2.
    add("version:", std::to_string(p.version >> 16) + "." + std::to_string(p.version & 0xFFFF));
    add("entry point:", p.entryPoint.empty() ? "(none)" : p.entryPoint);
    add("modes:", p.hasModes ? ModeNames(p.modes) : "(not given)");
    add("enable condition:", p.enableCondition.empty() ? "(none)" : "\"" + p.enableCondition + "\"");
    for (size_t c = 0; c < p.filterCases.size(); ++c) {
        const FilterCaseInfo& f = p.filterCases[c];
        snprintf(line, sizeof line, "filter case %zu:     in %u, out %u, flags 0x%02X 0x%02X\n", c + 1,
                 f.dataIn, f.dataOut, f.flags1, f.flags2);
        s += line;
    }
    if (p.hasTerminology)
        add("terminology:", "class '" + FourCCText(p.terminologyClass) + "', event '" +
                                FourCCText(p.terminologyEvent) + "', resource " +
                                std::to_string(p.terminologyId));
    for (uint32_t k : p.otherKeys) add("other property:", "'" + FourCCText(k) + "'");
    return s;
}

}  // namespace qbhost
