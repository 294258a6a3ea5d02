// Random valid styles with maps (from fixed seeds) and exact comparisons, for round trips
// through the settings file and the descriptor.
#pragma once

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "style/style.h"
#include "support/test_host.h"

// Fills every field a settings file or a descriptor carries with valid random values, and
// gives the style 0..4 maps. images are the loaded images maps and reflection may use.
inline void RandomStyle(StyleParameters& s, uint32_t seed, const std::vector<ImageEntry*>& images) {
    std::mt19937 rng(seed);
    auto u = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto f = [&]() { return std::uniform_real_distribution<float>(-500.0f, 500.0f)(rng); };
    s.flags = uint8_t(u(4) | 0x10 * u(2) | 0x20 * u(2) | 0x80 * u(2));
    s.renderMode = uint8_t(u(10));
    s.ambientRed = uint8_t(u(256)), s.ambientGreen = uint8_t(u(256)), s.ambientBlue = uint8_t(u(256));
    s.reserved = uint8_t(u(256));
    for (LightRecord& l : s.lights) {
        SetLightDirection(l, f() / 500, f() / 500, f() / 500);
        SetLightColor(l, rng() & 0xFFFFFF);
    }
    for (int c = 0; c < 3; ++c) {
        s.materials[c] = MaterialRecord{uint32_t(rng()), uint8_t(u(256)), uint8_t(u(256)), uint8_t(u(256))};
        s.materialLinks[c] = int32_t(u(uint32_t(c) + 1)) - 1;  // -1 or an earlier component: no cycle
        // A linked component holds a copy of its effective material, as the dialog keeps it.
        if (s.materialLinks[c] >= 0) s.materials[c] = s.materials[s.materialLinks[c]];
    }
    for (BevelRecord& b : s.bevels) {
        b.size = uint16_t(u(251));
        b.depth = uint16_t(u(1001));
        b.miterLimit = uint16_t(u(2501));
        b.contourWord = uint16_t(u(49) | u(3) << 8 | 0x400 * u(2) | 0x800 * u(2));
    }
    s.reflectionImage = images.empty() || u(3) == 0 ? nullptr : images[u(uint32_t(images.size()))];
    uint32_t count = u(5);
    for (uint32_t k = 0; k < count; ++k) {
        MapEntry* e = NewMapEntry();
        ASSERT_NE(e, nullptr);
        bool background = u(5) == 0;
        e->flagWord = (background ? kMapColor | kMapBackground : 1u << u(6)) | u(16) << 16 |
                      0x100000 * u(2) | 0x200000 * u(2) | u(3) << 24;
        e->amount = int32_t(u(256));
        e->mapping.mode = background ? 0 : u(3 + k);
        e->centerX = f(), e->centerY = f(), e->width = f() + 600, e->height = f() + 600;
        e->angle = f() / 100;
        if (!background && !images.empty() && u(4) != 0) e->image = images[u(uint32_t(images.size()))];
        AppendMapEntry(&s.maps, e);
    }
}

inline void ExpectSameStyle(const StyleParameters& a, const StyleParameters& b) {
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.renderMode, b.renderMode);
    EXPECT_EQ(a.ambientRed, b.ambientRed);
    EXPECT_EQ(a.ambientGreen, b.ambientGreen);
    EXPECT_EQ(a.ambientBlue, b.ambientBlue);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(memcmp(&a.lights[i], &b.lights[i], sizeof a.lights[i]), 0) << "light " << i;
        EXPECT_EQ(a.materials[i].colorWord, b.materials[i].colorWord) << i;
        EXPECT_EQ(a.materials[i].shininess, b.materials[i].shininess) << i;
        EXPECT_EQ(a.materials[i].strength, b.materials[i].strength) << i;
        EXPECT_EQ(a.materials[i].reflectivity, b.materials[i].reflectivity) << i;
        EXPECT_EQ(a.materialLinks[i], b.materialLinks[i]) << i;
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(memcmp(&a.bevels[i], &b.bevels[i], sizeof a.bevels[i]), 0) << "bevel " << i;
    EXPECT_EQ(a.reflectionImage, b.reflectionImage);
}

// Same entries in the same order: every stored field, and the same image entries.
inline void ExpectSameMaps(const MapEntry* a, const MapEntry* b) {
    int k = 0;
    for (; a && b; a = a->next, b = b->next, ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a->flagWord, b->flagWord);
        EXPECT_EQ(a->amount, b->amount);
        EXPECT_EQ(StoredMapping(nullptr, *a), StoredMapping(nullptr, *b));
        EXPECT_EQ(a->centerX, b->centerX);
        EXPECT_EQ(a->centerY, b->centerY);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->height, b->height);
        EXPECT_EQ(a->angle, b->angle);
        EXPECT_EQ(a->image, b->image);
    }
    EXPECT_TRUE(!a && !b) << "lists differ in length after " << k;
}

// A deep copy of a maps list's stored fields, to compare against after the list is gone.
inline std::vector<MapEntry> CopyMaps(const MapEntry* list) {
    std::vector<MapEntry> v;
    for (; list; list = list->next) v.push_back(*list);
    for (size_t i = 0; i < v.size(); ++i) v[i].next = i + 1 < v.size() ? &v[i + 1] : nullptr;
    return v;
}

// A run's worth of style data: a test host with its style record, messages captured, and the
// maps and images released (and checked for leaks) at the end.
struct StyleRunTest : testing::Test {
    TestHost host;
    StyleParameters* s = nullptr;

    void SetUp() override {
        host.CaptureMessages();
        TIFFSetWarningHandler(nullptr);  // keeps the output readable; errors still print
        ASSERT_TRUE(EnsureStyleRecord());
        s = Style();
        s->maps = nullptr;
        s->reflectionImage = nullptr;
    }
    void TearDown() override {
        ReleaseMapList(&s->maps);
        s->reflectionImage = nullptr;
        ReleaseImageList();
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
    }
};
