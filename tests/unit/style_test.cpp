/*
 * Checks how a style record comes into being, how its lights and materials are edited, and how
 * links between components are followed, propagated and repaired. The fixture gives every test its
 * own host, and its accessor creates the record on first use and returns the same one afterwards.
 * Tests then write straight into the record's fields, often leaving it inconsistent, and call one
 * function to see which fields that function changes. A component's link is -1 when it owns its
 * material, otherwise the index of the component it follows.
 */
#include <gtest/gtest.h>

#include "style/style.h"
#include "support/test_host.h"

namespace {

struct StyleTest : testing::Test {
    TestHost host;
    StyleParameters& style() {
        EXPECT_TRUE(EnsureStyleRecord());
        return *Style();
    }
};

TEST_F(StyleTest, NewRecordHasEveryDefault) {
    StyleParameters& s = style();
    EXPECT_EQ(s.flags, 0xA0);
    EXPECT_EQ(s.renderMode, 0);
    // Or-ing the fields gives 0 only if each of them is 0, so one comparison covers four.
    EXPECT_EQ(s.ambientRed | s.ambientGreen | s.ambientBlue | s.reserved, 0);
    for (const MaterialRecord& m : s.materials) {
        EXPECT_EQ(m.colorWord, 0xFFFFFFFFu);
        EXPECT_EQ(m.shininess, 36);
        EXPECT_EQ(m.strength, 100);
        EXPECT_EQ(m.reflectivity, 0);
    }
    // By default Main (0) owns its material, Inner (1) follows Main and Outer (2) follows Inner,
    // so Outer reaches Main in two steps.
    EXPECT_EQ(s.materialLinks[0], -1);
    EXPECT_EQ(s.materialLinks[1], 0);
    EXPECT_EQ(s.materialLinks[2], 1);
    const BevelRecord inner{10, 100, 0, 100}, outer{20, 100, 0, 100};
    EXPECT_EQ(memcmp(&s.bevels[0], &inner, sizeof inner), 0);
    EXPECT_EQ(memcmp(&s.bevels[1], &outer, sizeof outer), 0);
}

// The half vector is the light's direction plus the viewer's (0, 0, 1), normalised. For the first
// row that is (0.577, 0.577, 1.577) divided by its length 1.776, giving 0.325, 0.325, 0.888.
TEST_F(StyleTest, DefaultLightsMatchTheTable) {
    struct Row {
        float dir[3], half[3];
        uint32_t word;
        float factors[3];
    } rows[] = {
        {{0.577350f, 0.577350f, 0.577350f}, {0.325058f, 0.325058f, 0.888074f}, 0xFFFF0000, {1, 0, 0}},
        {{-0.577350f, 0.577350f, 0.577350f}, {-0.325058f, 0.325058f, 0.888074f}, 0xFF0000FF, {0, 0, 1}},
        {{0, 0.894427f, 0.447214f}, {0, 0.525731f, 0.850651f}, 0xFF00FF00, {0, 1, 0}},
    };
    StyleParameters& s = style();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.lights[i].direction[k], rows[i].dir[k], 1e-6);
            EXPECT_NEAR(s.lights[i].halfVector[k], rows[i].half[k], 1e-6);
            EXPECT_NEAR(s.lights[i].colorFactors[k], rows[i].factors[k], 1e-6);
        }
        EXPECT_EQ(s.lights[i].colorWord, rows[i].word);
    }
}

TEST_F(StyleTest, ExistingRecordIsLeftAlone) {
    style().bevels[0].size = 77;
    EXPECT_TRUE(EnsureStyleRecord());
    EXPECT_EQ(Style()->bevels[0].size, 77);
}

TEST_F(StyleTest, NoHandleGivesMemFull) {
    // Only the allocation entry is replaced, in a copy of the table. The test calls
    // EnsureStyleRecord directly because style() would dereference a record that was not created.
    hostapi::HandleProcs procs = *host.filterRecord().handleProcs;
    procs.newProc = [](int32_t) -> hostapi::Handle { return nullptr; };
    host.filterRecord().handleProcs = &procs;
    EXPECT_FALSE(EnsureStyleRecord());
    EXPECT_EQ(host.result(), hostapi::memFullErr);
    EXPECT_EQ(host.filterRecord().parameters, nullptr);
}

TEST_F(StyleTest, ColorSetterRecomputesOnlyOnChange) {
    LightRecord& l = style().lights[0];
    l.colorFactors[0] = 0.5f;  // a marker: an unchanged word must not touch the factors
    SetLightColor(l, l.colorWord);
    EXPECT_EQ(l.colorFactors[0], 0.5f);
    SetLightColor(l, 0x00FF8000);
    EXPECT_FLOAT_EQ(l.colorFactors[0], 1.0f);
    EXPECT_NEAR(l.colorFactors[1], 128 / 255.0, 1e-6);
    EXPECT_EQ(l.colorFactors[2], 0.0f);
}

TEST_F(StyleTest, DefaultLinksShareMainsMaterial) {
    StyleParameters& s = style();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(EffectiveMaterial(s, c), &s.materials[0]);
    s.materials[0].colorWord = 0xFF102030;
    // The upper half of the result has bit 16 + c set for each component c that uses the material:
    // 0x7 stands for all three here, and 0x6 in the next test for Inner and Outer. The lower half
    // carries the attribute.
    EXPECT_EQ(PropagateMaterial(s, &s.materials[0], kAttrColor), 0x70001u);
    EXPECT_EQ(s.materials[1].colorWord, 0xFF102030u);
    EXPECT_EQ(s.materials[2].colorWord, 0xFF102030u);
}

TEST_F(StyleTest, PropagateReachesOnlyTheUsersOfTheMaterial) {
    StyleParameters& s = style();
    s.materialLinks[1] = -1;  // Inner custom, Outer follows Inner
    s.materials[1].shininess = 9;
    EXPECT_EQ(PropagateMaterial(s, &s.materials[1], kAttrShininess), 0x60004u);
    EXPECT_EQ(s.materials[2].shininess, 9);
    EXPECT_EQ(s.materials[0].shininess, 36);
}

TEST_F(StyleTest, LinkTargetsOfferedByTheDialog) {
    StyleParameters& s = style();
    // Inner -> Main, Outer -> Inner: Outer is no target for Main, since its chain reaches Main.
    EXPECT_TRUE(LinkChainReaches(s, 2, 0));
    EXPECT_TRUE(LinkChainReaches(s, 1, 0));
    // Main's link is -1, so its chain has no steps and reaches nothing.
    EXPECT_FALSE(LinkChainReaches(s, 0, 2));
    EXPECT_FALSE(LinkChainReaches(s, 0, 0));  // the chain starts at the link, not at start
}

TEST_F(StyleTest, MalformedLinksAreRepairedWhereFollowed) {
    struct Case {
        int32_t links[3];
        int owners[3];
    } cases[] = {
        {{7, 0, 1}, {0, 0, 0}},      // outside the range
        {{-5, -1, 1}, {0, 1, 1}},    // below -1
        {{0, 1, 2}, {0, 1, 2}},      // every component linked to itself
        {{1, 2, 0}, {0, 0, 0}},      // a ring of three, broken where it is entered
        {{1, 0, -1}, {0, 0, 2}},     // a ring of two
    };
    StyleParameters& s = style();
    for (const Case& c : cases) {
        // Following a link repairs it in place, so the links are reloaded for each case, and k
        // must run from 0 upwards. In the ring {1, 2, 0}, entering at 0 cuts Main's own link; then
        // 1 -> 2 -> 0 ends at Main, hence owner 0 throughout.
        memcpy(s.materialLinks, c.links, sizeof c.links);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(MaterialOwner(s, k), c.owners[k]) << c.links[0] << c.links[1] << c.links[2];
            EXPECT_GE(s.materialLinks[k], -1);
            EXPECT_LE(s.materialLinks[k], 2);
        }
        EXPECT_FALSE(LinkChainReaches(s, 0, 0));
        PropagateMaterial(s, EffectiveMaterial(s, 0), kAttrColor);  // must end
    }
}

}  // namespace

#include "style/read_repair.h"

namespace {

TEST_F(StyleTest, ReadStylesGiveLinkedComponentsTheirEffectiveMaterial) {
    StyleParameters& s = style();
    s.materials[0].colorWord = 0xFFC08040;  // as a hand-made descriptor may leave them
    s.materials[1].colorWord = 0xFFFFFFFF;
    s.materials[2].shininess = 1;
    // The links are still the defaults, so all three components resolve to material 0 and its
    // values replace the differing colour and shininess.
    RepairReadStyle(s);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.materials[c].colorWord, 0xFFC08040u) << c;
        EXPECT_EQ(s.materials[c].shininess, 36) << c;
    }
    s.materialLinks[2] = -1;  // a custom component keeps its own
    s.materials[2].shininess = 7;
    RepairReadStyle(s);
    EXPECT_EQ(s.materials[2].shininess, 7);
}

}  // namespace
