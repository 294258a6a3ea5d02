/*
 * Implements two tables of callbacks through which a module reads and writes keyed values, stored
 * in host handles as lines of text. Opening a reader parses the whole handle into a record, GetKey
 * steps through its entries, and the Get calls convert the entry it last stopped at. A writer
 * gathers entries through the Put calls; closing it formats them into a new handle and destroys
 * the writer. The tokens given to the module are the record pointers themselves, looked up in a
 * set of open ones before use.
 */
#include "host/descriptors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <set>

#include "host/handles.h"
#include "host/no_throw.h"

using namespace hostapi;

// One open reader. current points into entries, so the vector must not change once keys are being
// delivered. It stays null until the first successful GetKey.
struct hostapi::ReadDescriptorRecord {
    std::vector<qbhost::DescriptorEntry> entries;
    size_t next = 0;
    const qbhost::DescriptorEntry* current = nullptr;
};
// One open writer. Entries keep the order of the Put calls, and a key put twice is kept twice,
// since nothing looks for duplicates.
struct hostapi::WriteDescriptorRecord {
    std::vector<qbhost::DescriptorEntry> entries;
};

namespace qbhost {

namespace {
constexpr OSErr errWrongType = -1703;
constexpr OSErr errNoValue = -1701;
DescriptorCounters gCounters;
// Addresses of the readers now open. A token is searched for here by value, so one that isn't in
// the set is refused without being dereferenced.
std::set<void*> gTokens;

// The inverse of ParseKey: takes the high byte first, so 0x41424344 gives "ABCD".
std::string KeyText(FourCC k) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char(k >> shift);
    return s;
}

// ---- reading ----
PIReadDescriptor OpenRead(PIDescriptorHandle h, const DescriptorKeyID*) {
    if (!IsLiveHandle(h)) return nullptr;
    return NoThrow<PIReadDescriptor>(nullptr, [&]() -> PIReadDescriptor {
        auto r = std::make_unique<ReadDescriptorRecord>();
        std::string error;
        // The parser's message goes no further than this: for malformed text the caller just gets
        // a null token.
        if (!ParseDescriptor(HandleBytes(h), &r->entries, &error)) return nullptr;
        if (gCounters.reverseKeys) std::reverse(r->entries.begin(), r->entries.end());
        // Registered before release(), so that if the insert throws, the unique_ptr still owns the
        // record and frees it.
        gTokens.insert(r.get());
        ++gCounters.opened;
        return r.release();
    });
}
ReadDescriptorRecord* Reader(PIReadDescriptor t) { return gTokens.count(t) ? t : nullptr; }
OSErr CloseRead(PIReadDescriptor t) {
    if (!Reader(t)) return filterBadParameters;
    gTokens.erase(t);
    delete t;
    ++gCounters.closed;
    // The reader is gone whatever closeError holds, so an error from here doesn't mean the token
    // can be closed again.
    return gCounters.closeError;
}
// Moves to the next entry and makes it current for the Get calls. False means an unknown token or
// the end of the entries; at the end, current stays on the last entry delivered. Each output may
// be null.
Boolean GetKey(PIReadDescriptor t, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
    ReadDescriptorRecord* r = Reader(t);
    if (!r || r->next >= r->entries.size()) return false;
    r->current = &r->entries[r->next++];
    if (key) *key = r->current->key;
    // String and Text entries both report typeChar; GetText and GetString accept either kind.
    if (type) *type = r->current->kind == DescriptorEntry::Integer ? typeInteger
                      : r->current->kind == DescriptorEntry::Float ? typeFloat : typeChar;
    if (flags) *flags = 0;
    return true;
}
// Null for an unknown token and also before the first GetKey, so the getters answer both cases
// with errNoValue.
const DescriptorEntry* Current(PIReadDescriptor t) {
    ReadDescriptorRecord* r = Reader(t);
    return r ? r->current : nullptr;
}
OSErr GetInteger(PIReadDescriptor t, int32_t* v) {
    const DescriptorEntry* e = Current(t);
    if (!e || !v) return errNoValue;
    if (e->kind == DescriptorEntry::Integer) return *v = e->integer, noErr;
    // The range is tested before the cast, because converting a double that doesn't fit int32_t is
    // undefined. The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (e->kind == DescriptorEntry::Float && std::fabs(e->real) < 2147483647.0) return *v = int32_t(e->real), noErr;
    return errWrongType;
}
OSErr GetFloat(PIReadDescriptor t, double* v) {
    const DescriptorEntry* e = Current(t);
    if (!e || !v) return errNoValue;
    if (e->kind == DescriptorEntry::Float) return *v = e->real, noErr;
    // A double holds every int32_t exactly, so this conversion loses nothing.
    if (e->kind == DescriptorEntry::Integer) return *v = e->integer, noErr;
    return errWrongType;
}
// Makes a new handle on every call, so asking twice for one entry leaves the caller with two
// handles.
OSErr GetText(PIReadDescriptor t, Handle* v) {
    const DescriptorEntry* e = Current(t);
    if (!e || !v) return errNoValue;
    if (e->kind != DescriptorEntry::Text && e->kind != DescriptorEntry::String) return errWrongType;
    *v = NewHandleWith(e->bytes.data(), int32_t(e->bytes.size()));
    return *v ? noErr : memFullErr;
}
OSErr GetString(PIReadDescriptor t, Str255* v) {
    const DescriptorEntry* e = Current(t);
    if (!e || !v) return errNoValue;
    if (e->kind != DescriptorEntry::Text && e->kind != DescriptorEntry::String) return errWrongType;
    // The result is a length byte followed by the text, with no terminating zero. A Text entry may
    // be longer than a length byte can say, so 300 bytes are cut to 255.
    size_t n = e->bytes.size() > 255 ? 255 : e->bytes.size();
    (*v)[0] = uint8_t(n);
    memcpy(*v + 1, e->bytes.data(), n);
    return noErr;
}
// Clamps to lo..hi and still answers noErr, so the caller can't tell that a value was pinned: 150
// with limits 0 and 100 gives 100.
OSErr GetPinnedInteger(PIReadDescriptor t, int32_t lo, int32_t hi, int32_t* v) {
    int32_t x;
    OSErr err = GetInteger(t, &x);
    // x is uninitialised unless GetInteger succeeded, so an error has to leave before the clamp
    // reads it.
    if (err) return err;
    *v = x < lo ? lo : x > hi ? hi : x;
    return noErr;
}
// The procedures the module doesn't use answer that there is no such value.
OSErr NoUnitFloat(PIReadDescriptor, FourCC*, double*) { return errWrongType; }
// These stubs answer errWrongType without looking at the token, and leave their outputs untouched.
OSErr NoBoolean(PIReadDescriptor, Boolean*) { return errWrongType; }
OSErr NoHandle(PIReadDescriptor, Handle*) { return errWrongType; }
OSErr NoCode(PIReadDescriptor, FourCC*) { return errWrongType; }
OSErr NoReference(PIReadDescriptor, void*) { return errWrongType; }
OSErr NoObject(PIReadDescriptor, FourCC*, PIDescriptorHandle*) { return errWrongType; }
OSErr NoCount(PIReadDescriptor, uint32_t*) { return errWrongType; }
OSErr NoPinnedFloat(PIReadDescriptor, const double*, const double*, double*) { return errWrongType; }
OSErr NoPinnedUnitFloat(PIReadDescriptor, const double*, const double*, FourCC*, double*) { return errWrongType; }

// The initialisers go by position, so their order must match the structure's fields. 18 equals the
// number of procedures listed; NoCode fills two slots of the same signature.
ReadDescriptorProcs gRead{0, 18, OpenRead, CloseRead, GetKey, GetInteger, GetFloat, NoUnitFloat, NoBoolean,
                          GetText, NoHandle, NoCode, NoCode, NoReference, NoObject, NoCount, GetString,
                          GetPinnedInteger, NoPinnedFloat, NoPinnedUnitFloat};

// ---- writing ----
std::set<void*> gWriters;
PIWriteDescriptor OpenWrite() {
    return NoThrow<PIWriteDescriptor>(nullptr, [] {
        auto w = std::make_unique<WriteDescriptorRecord>();
        gWriters.insert(w.get());
        return w.release();
    });
}
WriteDescriptorRecord* Writer(PIWriteDescriptor t) { return gWriters.count(t) ? t : nullptr; }
// Past the token check the writer is destroyed on every path, even when formatting fails or out is
// null, so a token can be closed just once.
OSErr CloseWrite(PIWriteDescriptor t, PIDescriptorHandle* out) {
    WriteDescriptorRecord* w = Writer(t);
    if (!w) return filterBadParameters;
    std::vector<uint8_t> text;
    // Formatting allocates. The comma expression gives true only after text has been assigned, so
    // formatted stays false if an exception cuts it short.
    bool formatted = NoThrow(false, [&] { return text = FormatDescriptor(w->entries), true; });
    gWriters.erase(w);
    delete w;
    if (!formatted) return memFullErr;
    if (!out) return filterBadParameters;
    *out = NewHandleWith(text.data(), int32_t(text.size()));
    return *out ? noErr : memFullErr;
}
// The common end of the Put calls: checks the token, then appends. The vector may have to grow,
// and a failure there becomes memFullErr.
OSErr Put(PIWriteDescriptor t, DescriptorEntry e) {
    WriteDescriptorRecord* w = Writer(t);
    if (!w) return filterBadParameters;
    return NoThrow(memFullErr, [&] { return w->entries.push_back(std::move(e)), noErr; });
}
OSErr PutInteger(PIWriteDescriptor t, DescriptorKeyID k, int32_t v) {
    DescriptorEntry e;
    e.key = k, e.kind = DescriptorEntry::Integer, e.integer = v;
    // Needs no guard around the copy: bytes is empty for a number, so copying e allocates nothing.
    return Put(t, e);
}
OSErr PutFloat(PIWriteDescriptor t, DescriptorKeyID k, const double* v) {
    // ParseDescriptor rejects infinities and NaN, and one bad line makes a whole descriptor
    // unreadable, so they are refused before they are stored.
    if (!v || !std::isfinite(*v)) return filterBadParameters;
    DescriptorEntry e;
    e.key = k, e.kind = DescriptorEntry::Float, e.real = *v;
    return Put(t, e);
}
OSErr PutText(PIWriteDescriptor t, DescriptorKeyID k, Handle h) {
    if (!IsLiveHandle(h)) return filterBadParameters;
    // Copying the handle's bytes can throw before Put's own guard is reached, hence this outer
    // one.
    return NoThrow(memFullErr, [&] {
        DescriptorEntry e;
        e.key = k, e.kind = DescriptorEntry::Text, e.bytes = HandleBytes(h);
        return Put(t, std::move(e));
    });
}
OSErr PutString(PIWriteDescriptor t, DescriptorKeyID k, const uint8_t* s) {
    if (!s) return filterBadParameters;
    return NoThrow(memFullErr, [&] {
        DescriptorEntry e;
        // s[0] is the length and the text starts at s + 1. A length byte can't exceed 255, which
        // is also the parser's limit for a str entry.
        e.key = k, e.kind = DescriptorEntry::String, e.bytes.assign(s + 1, s + 1 + s[0]);
        return Put(t, std::move(e));
    });
}
// The refused kinds add nothing to the writer, so the finished descriptor has no line for them.
OSErr NoPutUnitFloat(PIWriteDescriptor, DescriptorKeyID, FourCC, const double*) { return errWrongType; }
OSErr NoPutBoolean(PIWriteDescriptor, DescriptorKeyID, Boolean) { return errWrongType; }
OSErr NoPutHandle(PIWriteDescriptor, DescriptorKeyID, Handle) { return errWrongType; }
OSErr NoPutEnum(PIWriteDescriptor, DescriptorKeyID, FourCC, FourCC) { return errWrongType; }
OSErr NoPutCode(PIWriteDescriptor, DescriptorKeyID, FourCC) { return errWrongType; }
OSErr NoPutReference(PIWriteDescriptor, DescriptorKeyID, const void*) { return errWrongType; }
OSErr NoPutObject(PIWriteDescriptor, DescriptorKeyID, FourCC, PIDescriptorHandle) { return errWrongType; }
OSErr NoPutCount(PIWriteDescriptor, DescriptorKeyID, uint32_t) { return errWrongType; }
OSErr NoPutScopedObject(PIWriteDescriptor, DescriptorKeyID, FourCC, PIDescriptorHandle*) { return errWrongType; }

// Filled by position like gRead; 16 equals the number of procedures, with NoPutCode in two slots.
WriteDescriptorProcs gWrite{0, 16, OpenWrite, CloseWrite, PutInteger, PutFloat, NoPutUnitFloat, NoPutBoolean,
                            PutText, NoPutHandle, NoPutEnum, NoPutCode, NoPutReference, NoPutObject, NoPutCount,
                            PutString, NoPutCode, NoPutScopedObject};

// Puts the first character in the highest byte. The casts through uint8_t keep a byte of 128 or
// more from being sign-extended over the other bytes of the key.
bool ParseKey(const std::string& s, FourCC* k) {
    if (s.size() != 4) return false;
    *k = FourCC(uint8_t(s[0])) << 24 | FourCC(uint8_t(s[1])) << 16 | FourCC(uint8_t(s[2])) << 8 | uint8_t(s[3]);
    return true;
}
// Gives -1 for anything but a hex digit, which callers must test before they combine two digits.
int Hex(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }
}  // namespace

// On failure *out still holds the entries of the lines before the bad one, so use it only when the
// result is true. error must not be null.
bool ParseDescriptor(const std::vector<uint8_t>& text, std::vector<DescriptorEntry>* out, std::string* error) {
    out->clear();
    std::string all(text.begin(), text.end());
    size_t at = 0, lineNo = 0;
    auto fail = [&](const std::string& why) { return *error = "line " + std::to_string(lineNo) + ": " + why, false; };
    bool header = false;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        // The last line may lack its newline. at then ends up one past the size, which the loop
        // condition also takes as the end.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!header) {
            if (line != "quillbend-descriptor 1") return fail("expected \"quillbend-descriptor 1\"");
            header = true;
            continue;
        }
        // The key is cut by position, not at a blank, so it may itself contain spaces. It fills
        // columns 0 to 3 and the type starts at column 5.
        if (line.size() < 6 || line[4] != ' ') return fail("expected KEY TYPE VALUE");
        DescriptorEntry e;
        if (!ParseKey(line.substr(0, 4), &e.key)) return fail("bad key");
        // In "size long 12" this finds the space at 9, so the type is the four characters from 5
        // and the value is "12".
        size_t sp = line.find(' ', 5);
        if (sp == std::string::npos) return fail("expected KEY TYPE VALUE");
        std::string type = line.substr(5, sp - 5), value = line.substr(sp + 1);
        char* stop = nullptr;
        if (type == "long") {
            long long v = strtoll(value.c_str(), &stop, 10);
            // An empty value would convert to 0, so it is tested by itself, and *stop catches
            // trailing characters. A number too big for long long saturates at that type's limit,
            // which the int32_t range then refuses.
            if (value.empty() || *stop || v < INT32_MIN || v > INT32_MAX) return fail("bad integer " + value);
            e.kind = DescriptorEntry::Integer, e.integer = int32_t(v);
        } else if (type == "doub") {
            double v = strtod(value.c_str(), &stop);
            // strtod accepts "inf" and "nan" and turns an overflow into infinity, so the result
            // must be tested as well as the syntax.
            if (value.empty() || *stop || !std::isfinite(v)) return fail("bad double " + value);
            e.kind = DescriptorEntry::Float, e.real = v;
        } else if (type == "str") {
            e.kind = DescriptorEntry::String;
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') return fail("string must be quoted");
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                char c = value[i];
                if (c == '\\') {
                    // A backslash directly before the closing quote has nothing left to escape.
                    if (i + 2 >= value.size()) return fail("bad escape");
                    char n = value[++i];
                    if (n == 'x') {
                        // i is at the x, and both digits must lie before the closing quote at size
                        // - 1. In "\x41" with its quotes the size is 6 and i is 2, so 5 > 5 is
                        // false and the byte is 4 * 16 + 1 = 65.
                        if (i + 3 > value.size() - 1 || Hex(value[i + 1]) < 0 || Hex(value[i + 2]) < 0) return fail("bad \\x escape");
                        e.bytes.push_back(uint8_t(Hex(value[i + 1]) * 16 + Hex(value[i + 2])));
                        i += 2;
                    } else if (n == '\\' || n == '"') {
                        e.bytes.push_back(uint8_t(n));
                    } else {
                        return fail("bad escape");
                    }
                } else {
                    e.bytes.push_back(uint8_t(c));
                }
            }
            // Counted after the escapes are resolved, so \x41 is one byte of the 255.
            if (e.bytes.size() > 255) return fail("string longer than 255 bytes");
        } else if (type == "text") {
            e.kind = DescriptorEntry::Text;
            // FormatDescriptor writes "-" for no bytes, so that the line still has a value field.
            if (value == "-") value.clear();
            // An even length also keeps value[i + 1] in range in the loop below.
            if (value.size() % 2) return fail("odd number of hex digits");
            for (size_t i = 0; i < value.size(); i += 2) {
                int hi = Hex(value[i]), lo = Hex(value[i + 1]);
                if (hi < 0 || lo < 0) return fail("bad hex digit");
                e.bytes.push_back(uint8_t(hi * 16 + lo));
            }
        } else {
            return fail("unknown type " + type);
        }
        out->push_back(std::move(e));
    }
    if (!header) return *error = "not a quillbend descriptor (no header line)", false;
    return true;
}

std::vector<uint8_t> FormatDescriptor(const std::vector<DescriptorEntry>& entries) {
    std::string s = "quillbend-descriptor 1\n";
    char buf[64];
    for (const DescriptorEntry& e : entries) {
        s += KeyText(e.key) + " ";
        switch (e.kind) {
        case DescriptorEntry::Integer: s += "long " + std::to_string(e.integer); break;
        // Seventeen significant digits are enough for strtod to give back the same double.
        case DescriptorEntry::Float: snprintf(buf, sizeof buf, "doub %.17g", e.real), s += buf; break;
        case DescriptorEntry::String:
            s += "str \"";
            for (uint8_t c : e.bytes) {
                if (c == '"' || c == '\\') s += '\\', s += char(c);
                else if (c < 32 || c >= 127) snprintf(buf, sizeof buf, "\\x%02x", c), s += buf;
                else s += char(c);
            }
            s += '"';
            break;
        case DescriptorEntry::Text:
            s += "text ";
            if (e.bytes.empty()) s += "-";
            for (uint8_t c : e.bytes) snprintf(buf, sizeof buf, "%02x", c), s += buf;
            break;
        }
        s += '\n';
    }
    return std::vector<uint8_t>(s.begin(), s.end());
}

ReadDescriptorProcs* ReadDescriptorProcedures() { return &gRead; }
WriteDescriptorProcs* WriteDescriptorProcedures() { return &gWrite; }
DescriptorCounters& Descriptors() { return gCounters; }
// Puts reverseKeys and closeError back to their defaults too. Readers and writers still open stay
// registered.
void ResetDescriptors() { gCounters = DescriptorCounters{}; }

}  // namespace qbhost
