// The property list and the terminology exactly as the editor reads them out of the module
// file, decoded here on their own (not with the host's reader), byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "hostapi/hostapi.h"

namespace {

// Both stay empty when the module or the entry can't be found, which is why each test first
// asserts a least size.
struct Resources {
    std::vector<uint8_t> propertyList, terminology;
};

// Windows: the module's resources, with the module mapped as data only (no code of it runs).
// Elsewhere: the two exports that hand out the same bytes.
Resources Load() {
    Resources r;
#if defined(_WIN32)
    HMODULE m = LoadLibraryExA(QB_MODULE_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return r;
    auto take = [&](int id, const char* type, std::vector<uint8_t>* out) {
        HRSRC res = FindResourceA(m, MAKEINTRESOURCEA(id), type);
        HGLOBAL g = res ? LoadResource(m, res) : nullptr;
        const auto* p = static_cast<const uint8_t*>(g ? LockResource(g) : nullptr);
        if (p) out->assign(p, p + SizeofResource(m, res));
    };
    take(16000, "PIPL", &r.propertyList);
    take(16000, "AETE", &r.terminology);
    FreeLibrary(m);
#else
    // With a slash in the name, dlopen opens that very path and does not search the library
    // folders.
    void* h = dlopen("./" QB_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!h) return r;
    using Proc = const uint8_t* (*)(uint32_t*);
    // The function f returns the address and writes the length to n. The bytes lie inside the
    // module, so they are copied before dlclose.
    auto take = [&](const char* name, std::vector<uint8_t>* out) {
        uint32_t n = 0;
        if (auto f = reinterpret_cast<Proc>(dlsym(h, name)))
            if (const uint8_t* p = f(&n)) out->assign(p, p + n);
    };
    take("PluginPropertyList", &r.propertyList);
    take("PluginTerminology", &r.terminology);
    dlclose(h);
#endif
    return r;
}

// The range is not checked here. The casts come before the shifts, so a top byte of 0x80 or more
// does not run into the sign of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// A four-character code stored as a little-endian number reads back-to-front.
std::string Code(uint32_t v) {
    // For example, the bytes 4D 49 42 38 load as 0x3842494D, whose highest byte is 38, so the text
    // is 8BIM.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

struct Property {
    std::string vendor, key;
    std::vector<uint8_t> data;  // as long as the length says, padding included
};

}  // namespace

TEST(ModuleResources, PropertyListIsInTheEditorsFormat) {
    Resources r = Load();
    const std::vector<uint8_t>& b = r.propertyList;
    ASSERT_GE(b.size(), 10u) << "no property list in " << QB_MODULE_FILE;
    // The last four bytes are the property count, 9, which the loop below reads again at offset 6.
    const std::vector<uint8_t> header = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 10), header);

    std::vector<Property> properties;
    size_t at = 10;
    // Each property is 16 bytes of vendor, key, id and length, then its data. The first assert
    // covers the fixed part before it is read, the second the data before it is copied.
    for (uint32_t i = 0; i < Le32(b, 6); ++i) {
        ASSERT_LE(at + 16, b.size()) << "property " << i;
        uint32_t length = Le32(b, at + 12);
        EXPECT_EQ(length % 4, 0u) << "the length counts the padding";
        ASSERT_LE(at + 16 + length, b.size()) << "property " << i;
        properties.push_back({Code(Le32(b, at)), Code(Le32(b, at + 4)),
                              std::vector<uint8_t>(b.begin() + long(at) + 16, b.begin() + long(at + 16 + length))});
        EXPECT_EQ(Le32(b, at + 8), 0u) << "id";
        // The length already counts the padding, so no rounding is needed. A 12-character name
        // takes 13 bytes with its length byte, 16 with the least padding, and so moves at by 32.
        at += 16 + length;
    }
    EXPECT_EQ(at, b.size()) << "nothing after the last property";

    // cstring stops at the first zero byte and pstring takes its count from the first byte, so
    // neither picks up the padding.
    auto cstring = [](const std::vector<uint8_t>& d) { return std::string(reinterpret_cast<const char*>(d.data())); };
    auto pstring = [](const std::vector<uint8_t>& d) { return std::string(d.begin() + 1, d.begin() + 1 + d[0]); };
    std::vector<std::string> keys;
    for (const Property& p : properties) {
        EXPECT_EQ(p.vendor, "8BIM");
        keys.push_back(p.key);
        const std::vector<uint8_t>& d = p.data;
        if (p.key == "kind") {
            EXPECT_EQ(Code(Le32(d, 0)), "8BFM");
        } else if (p.key == "name") {
            EXPECT_EQ(pstring(d), "Quillbend...");
        } else if (p.key == "catg") {
            EXPECT_EQ(pstring(d), "Veltrane");
        } else if (p.key == "vers") {
            EXPECT_EQ(Le32(d, 0), 4u << 16 | 0);
        } else if (p.key == "wx86") {
            EXPECT_EQ(cstring(d), "PluginMain");
        } else if (p.key == "mode") {
            // Gray is bit 6 and RGB bit 4 of the first byte, Duotone bit 7 of the second.
            EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 2), (std::vector<uint8_t>{0x50, 0x80}));
        } else if (p.key == "enbl") {
            EXPECT_EQ(cstring(d), "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, DuotoneMode)");
        } else if (p.key == "hstm") {
            EXPECT_EQ(Le32(d, 0), 0u) << "version";
            EXPECT_EQ(Code(Le32(d, 4)), "QlBd");
            EXPECT_EQ(Code(Le32(d, 8)), "QlBd");
            // The same number under which Load finds the terminology on Windows.
            EXPECT_EQ(Le16(d, 12), 16000);
            EXPECT_EQ(d[14], 0) << "empty scope string";
        } else if (p.key == "fici") {
            ASSERT_EQ(d.size(), 28u);
            // Straight data in and out; don't copy the source, works on blank data, filters
            // layer masks, writes outside the selection.
            for (int c = 0; c < 7; ++c)
                EXPECT_EQ(std::vector<uint8_t>(d.begin() + 4 * c, d.begin() + 4 * c + 4),
                          (std::vector<uint8_t>{1, 1, 0x0F, 0})) << "filter case " << c + 1;
        }
    }
    // The checks above run only for keys that are present, so this comparison is what catches a
    // missing, extra, repeated or misplaced property.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "name", "catg", "vers", "wx86", "mode", "enbl", "hstm", "fici"}));
}

TEST(ModuleResources, TerminologyIsInTheEditorsFormat) {
    Resources r = Load();
    const std::vector<uint8_t>& b = r.terminology;
    ASSERT_GE(b.size(), 12u) << "no terminology in " << QB_MODULE_FILE;
    size_t at = 0;
    // The readers share and move the cursor, so they must be called in the order of the data. Each
    // advances first and then reads behind it: from 0, u16 sets at to 2 and reads bytes 0 and 1.
    auto u16 = [&] { return at += 2, Le16(b, at - 2); };
    auto u32 = [&] { return at += 4, Code(Le32(b, at - 4)); };
    // A length byte and that many characters, with no padding. The first two strings start at
    // offset 10 and take 9 and 18 bytes, so the code after them starts at the odd offset 37.
    auto text = [&] {
        std::string s(b.begin() + long(at) + 1, b.begin() + long(at) + 1 + b[at]);
        at += 1 + b[at];
        return s;
    };
    EXPECT_EQ(u16(), 1);
    EXPECT_EQ(b[at], 1) << "major version";
    EXPECT_EQ(b[at + 1], 0) << "minor version";
    at += 2;
    EXPECT_EQ(u16(), 0) << "language";
    EXPECT_EQ(u16(), 0) << "script";
    EXPECT_EQ(u16(), 1) << "suites";
    EXPECT_EQ(text(), "Veltrane");
    EXPECT_EQ(text(), "Veltrane Plug-ins");
    EXPECT_EQ(u32(), "VlTn");
    EXPECT_EQ(u16(), 1) << "level";
    EXPECT_EQ(u16(), 1) << "version";
    EXPECT_EQ(u16(), 1) << "events";
    EXPECT_EQ(text(), "Quillbend");
    EXPECT_EQ(text(), "powerfull bevel creator");
    // Class and event carry the same codes as the hstm property.
    EXPECT_EQ(u32(), "QlBd") << "class";
    EXPECT_EQ(u32(), "QlBd") << "event";
    EXPECT_EQ(u32(), "null") << "reply type";
    EXPECT_EQ(text(), "");
    EXPECT_EQ(u16(), 0) << "reply flags";
    EXPECT_EQ(u32(), "#ImR") << "direct parameter";
    EXPECT_EQ(text(), "");
    EXPECT_EQ(u16(), 0xB000) << "direct parameter flags";
    EXPECT_EQ(u16(), 2) << "parameters";
    const char* names[][3] = {{"outer size", "oeSZ", "outer bevel size"}, {"inner size", "ieSZ", "inner bevel size"}};
    for (auto& n : names) {
        EXPECT_EQ(text(), n[0]);
        EXPECT_EQ(u32(), n[1]);
        EXPECT_EQ(u32(), "long");
        EXPECT_EQ(text(), n[2]);
        EXPECT_EQ(u16(), 0) << "flags";
    }
    EXPECT_EQ(u16(), 0) << "classes";
    EXPECT_EQ(u16(), 0) << "comparison operators";
    EXPECT_EQ(u16(), 0) << "enumerations";
    // Every string length has moved the cursor, so ending exactly at the size shows that nothing
    // follows the last count.
    EXPECT_EQ(at, b.size());
}
