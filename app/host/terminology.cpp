/*
 * Decodes a block of scripting terms into nested suites, events and parameters, and formats the
 * result as indented text. ParseTerminology reads the header, then ReadSuite, ReadEvent and
 * ReadParameter take their records in turn from one shared Cursor, so fields must be read in
 * exactly the order they lie in the bytes. The reads are chained with && and stop at the first
 * failure, whose message ends up in the caller's error string.
 */
#include "host/terminology.h"

#include <cstdio>

#include "host/property_list.h"

namespace qbhost {

namespace {
// The position moves only after a bounds check, so at never passes size. The error string must be
// empty when reading starts, because Fail keeps a message that is already there.
struct Cursor {
    const uint8_t* p;
    size_t size, at = 0;
    std::string* error;

    bool Fail(const std::string& what) {
        // The first message wins: when the length byte itself is missing, Text calls Fail a second
        // time and must not replace it.
        if (error->empty()) *error = what + " cut short at byte " + std::to_string(at);
        return false;
    }
    bool U8(uint8_t* v, const char* what) {
        if (at + 1 > size) return Fail(what);
        *v = p[at++];
        return true;
    }
    // Low byte first: the bytes 34 12 read as 0x1234.
    bool U16(uint16_t* v, const char* what) {
        if (at + 2 > size) return Fail(what);
        *v = uint16_t(p[at] | p[at + 1] << 8);
        at += 2;
        return true;
    }
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit after shifting by 24.
    bool U32(uint32_t* v, const char* what) {
        if (at + 4 > size) return Fail(what);
        *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
        at += 4;
        return true;
    }
    // A length of 0 gives an empty string. With size 10 and the length byte at 6, at becomes 7, so
    // a length of 3 just fits and 4 fails.
    bool Text(std::string* s, const char* what) {
        uint8_t n = 0;
        if (!U8(&n, what) || at + n > size) return Fail(what);
        s->assign(reinterpret_cast<const char*>(p + at), n);
        at += n;
        return true;
    }
};

bool ReadParameter(Cursor& c, TerminologyParameter* m) {
    return c.Text(&m->name, "parameter name") && c.U32(&m->key, "parameter key") &&
           c.U32(&m->type, "parameter type") && c.Text(&m->description, "parameter description") &&
           c.U16(&m->flags, "parameter flags");
}

bool ReadEvent(Cursor& c, TerminologyEvent* e) {
    uint16_t count = 0;
    if (!(c.Text(&e->name, "event name") && c.Text(&e->description, "event description") &&
          c.U32(&e->eventClass, "event class") && c.U32(&e->eventCode, "event code") &&
          c.U32(&e->replyType, "reply type") && c.Text(&e->replyDescription, "reply description") &&
          c.U16(&e->replyFlags, "reply flags") && c.U32(&e->directType, "direct parameter type") &&
          c.Text(&e->directDescription, "direct parameter description") &&
          c.U16(&e->directFlags, "direct parameter flags") && c.U16(&count, "parameter count")))
        return false;
    // The count is 16 bits wide, so at most 65535 empty entries are made before the bytes behind
    // them are checked.
    e->parameters.resize(count);
    for (auto& m : e->parameters)
        if (!ReadParameter(c, &m)) return false;
    return true;
}

bool ReadSuite(Cursor& c, TerminologySuite* s) {
    uint16_t events = 0;
    if (!(c.Text(&s->name, "suite name") && c.Text(&s->description, "suite description") &&
          c.U32(&s->code, "suite code") && c.U16(&s->level, "suite level") &&
          c.U16(&s->version, "suite version") && c.U16(&events, "event count")))
        return false;
    s->events.resize(events);
    for (auto& e : s->events)
        if (!ReadEvent(c, &e)) return false;
    // These counts follow the events in this order. Each must be 0, since nothing here can step
    // over such entries to find the next suite.
    static const char* kinds[] = {"class", "comparison operator", "enumeration"};
    for (const char* kind : kinds) {
        uint16_t n = 0;
        if (!c.U16(&n, (std::string(kind) + " count").c_str())) return false;
        if (n != 0)
            return *c.error = "suite '" + FourCCText(s->code) + "' has " + std::to_string(n) + " " + kind +
                              " entries, which this reader does not take apart", false;
    }
    return true;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
std::string Hex16(uint16_t v) {
    char b[8];
    snprintf(b, sizeof b, "0x%04X", v);
    return b;
}
}  // namespace

bool ParseTerminology(const uint8_t* bytes, size_t size, Terminology* out, std::string* error) {
    error->clear();
    Cursor c{bytes, size, 0, error};
    // Filled locally and moved to *out only at the end, so a failed parse leaves *out as it was.
    Terminology t;
    uint16_t suites = 0;
    if (!(c.U16(&t.leadingWord, "leading word") && c.U8(&t.major, "format version") &&
          c.U8(&t.minor, "format version") && c.U16(&t.language, "language") && c.U16(&t.script, "script") &&
          c.U16(&suites, "suite count")))
        return false;
    t.suites.resize(suites);
    for (auto& s : t.suites)
        if (!ReadSuite(c, &s)) return false;
    // Since at is at most size, the subtraction cannot wrap.
    if (c.at != size) return *error = std::to_string(size - c.at) + " bytes after the last suite", false;
    *out = std::move(t);
    return true;
}

// Codes go through FourCCText and flags are shown in hex; the header's leading word is not
// printed.
std::string FormatTerminology(const Terminology& t) {
    std::string o = "scripting terms:   format " + std::to_string(t.major) + "." + std::to_string(t.minor) +
                    ", language " + std::to_string(t.language) + ", script " + std::to_string(t.script) + "\n";
    for (const auto& s : t.suites) {
        o += "  suite '" + FourCCText(s.code) + "' " + Quoted(s.name) + " (" + Quoted(s.description) + "), level " +
             std::to_string(s.level) + ", version " + std::to_string(s.version) + "\n";
        for (const auto& e : s.events) {
            o += "    event '" + FourCCText(e.eventClass) + "'/'" + FourCCText(e.eventCode) + "' " + Quoted(e.name) +
                 " (" + Quoted(e.description) + ")\n";
            o += "      reply:            '" + FourCCText(e.replyType) + "' " + Quoted(e.replyDescription) +
                 ", flags " + Hex16(e.replyFlags) + "\n";
            o += "      direct parameter: '" + FourCCText(e.directType) + "' " + Quoted(e.directDescription) +
                 ", flags " + Hex16(e.directFlags) + "\n";
            for (const auto& m : e.parameters)
                o += "      parameter '" + FourCCText(m.key) + "' " + Quoted(m.name) + ": '" + FourCCText(m.type) +
                     "' " + Quoted(m.description) + ", flags " + Hex16(m.flags) + "\n";
        }
    }
    return o;
}

}  // namespace qbhost
