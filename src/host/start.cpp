// The whole filter run (selector 3) and the release of its data at the finish (selector 5).
#include "host/start.h"

#include <cstring>

#include "core/memory.h"
#include "core/session.h"
#include "geometry/build_rasters.h"
#include "geometry/contour.h"
#include "geometry/crossing.h"
#include "geometry/direction_table.h"
#include "geometry/pools.h"
#include "geometry/raster.h"
#include "geometry/outline.h"
#include "geometry/resolve.h"
#include "geometry/scan_edges.h"
#include "host/entry.h"
#include "host/path_import.h"
#include "host/pixels.h"
#include "host/preview.h"
#include "maps/descriptor.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_prepare.h"
#include "maps/settings_file.h"
#include "platform/platform.h"
#include "render/render_components.h"
#include "style/style.h"

using namespace hostapi;

namespace {

DialogRunner gDialogRunner = nullptr;

// The module folder followed by the default settings file's name, or false.
bool DefaultSettingsPath(char* path, size_t size) {
    if (!platform::ModuleFolder(path, size)) return false;
    size_t n = strlen(path), m = strlen(kDefaultSettingsFileName);
    if (n + m + 1 > size) return false;
    memcpy(path + n, kDefaultSettingsFileName, m + 1);
    return true;
}

}  // namespace

void SetDialogRunner(DialogRunner runner) { gDialogRunner = runner; }

void ReleaseGeometry() {
    ReleaseOutlineList(&gSession->setA);
    ReleaseOutlineList(&gSession->setB);
    EmptyPool(gOutlineVertexPool);
    EmptyPool(gInnerOutlineVertexPool);
    EmptyPool(gOuterOutlineVertexPool);
    EmptyPool(gScanEdgePool);  // empty after every build, unless one failed midway
    DropAllKeptBevelEdges();
    EmptyPool(gFaceEdgePool);
    ReleaseSessionRasters();
    Dispose(gSession->proxyImage);
    Dispose(gSession->proxyTransparency);
}

void ReleaseAll() {
    ReleaseGeometry();
    if (StyleParameters* style = Style()) {
        ReleaseMapList(&style->maps);
        style->reflectionImage = nullptr;  // its image goes with the image list
    }
    gSession->currentMap = nullptr;
    ReleaseImageList();
    ReleaseRenderBuffers();
}

void StartRun() {
    platform::ShowWaitCursor();
    FilterRecord* fr = gSession->filterRecord;
    if (fr->abortProc && fr->abortProc()) return;
    if (!EnsureStyleRecord()) return;
    if (fr->filterCase == filterCaseProtectedTransparencyNoSelection ||
        fr->filterCase == filterCaseProtectedTransparencyWithSelection) {
        SetResult(5);
        return;
    }
    if (PathCount() < 1) {
        if (!Failed()) SetResult(3);  // a host error from the request wins: it came first
        return;
    }
    int32_t target = TargetPathIndex();
    if (target < 0) {
        SetResult(4);
        return;
    }
    const VRect& bounds = fr->documentInfo->mergedCompositeChannels->bounds;
    gSession->documentHeight = uint16_t(bounds.bottom);
    gSession->documentWidth = uint16_t(bounds.right);

    // Steps 8-13: the path, merged, resolved and traced into set A and set B.
    SubpathContour* contours = ReadPath(target);
    if (contours) {
        CrossingGroupList noGroups{};
        MergeCloseVertices(&contours, &noGroups);
    }
    if (!contours) {
        EmptyPool(gPathVertexPool);
        SetResult(2);  // whatever the reading left, the path is what failed
        return;
    }
    gSession->setA = gSession->setB = nullptr;
    gSession->mainRaster = gSession->innerRaster = gSession->outerRaster = nullptr;
    gSession->proxyImage = gSession->proxyTransparency = nullptr;
    StyleParameters* style = Style();
    gSession->currentComponent = &style->materials[0];
    style->maps = nullptr;
    style->reflectionImage = nullptr;
    gSession->currentMap = nullptr;
    gSession->imageList = nullptr;
    gSession->presetFileName[0] = 0;
    gCurrentOutlineVertexPool = &gOutlineVertexPool;
    if (!ResolveOutlines(&contours, &gSession->setA, &gSession->setB, gSession->documentWidth,
                         gSession->documentHeight) ||
        !gSession->setA) {
        ReleaseAll();  // an empty set A ends the run quietly, the layer unchanged
        return;
    }

    BuildDirectionTable();

    // Step 17: the host's scripting parameters, else the remembered settings.
    char settingsPath[300];
    bool havePath = DefaultSettingsPath(settingsPath, sizeof settingsPath);
    if (!ReadDescriptor() && !Failed() && havePath) ReadSettingsFile(settingsPath);
    style = Style();
    if (Failed()) {
        ReleaseAll();
        return;
    }

    if (!BuildOuter() || !BuildInner()) {
        if (!Failed()) SetResult(2);
        ReleaseAll();
        return;
    }
    SetRenderRectFromRasters();
    gSession->targetColorPlaneCount = CountTargetedChannels(false);
    const int32_t* rr = gSession->renderRect;
    if (rr[2] != 0 && rr[3] != 0 && !AllocateRenderBuffer(rr[3], rr[2])) {
        ReleaseAll();
        return;
    }
    MoveRastersToRenderRect();

    // Step 23: maps, then everything rendered.
    if (PrepareMaps(style->maps)) {
        PassOnAllPlacements();
        RebuildMapLayers(kFlagAllComponents | kAttrAllMaterial);
        if (!Failed() && gSession->renderBuffer) RenderComponents(kFlagAllComponents, ReadSelection);
    }

    platform::ReadDialogSize(&gSession->dialogWidth, &gSession->dialogHeight);
    if (style->showDialog && !Failed()) {
        InstallRebuildSeams();
        // A dialog that ended for a failure of its own (no memory to open) keeps that code.
        if (gDialogRunner && !gDialogRunner() && !Failed()) SetResult(userCanceledErr);
    }
    style->showDialog = 0;

    platform::ShowWaitCursor();
    ReleaseGeometry();
    if (!Failed()) {
        // The remembered settings are encoded first: once the layer is written, nothing may
        // fail for want of memory and leave a half-finished run behind.
        uint8_t* settings = nullptr;
        size_t settingsSize = 0;
        if (!havePath || EncodeSettingsFile(&settings, &settingsSize)) {
            WriteBack();
            if (!Failed() && settings) platform::WriteFileAtomically(settingsPath, settings, settingsSize);
        }
        Dispose(settings);
    }
    platform::WriteDialogSize(gSession->dialogWidth, gSession->dialogHeight);
    if (Failed()) ReleaseAll();
}

void FinishRun() {
    WriteDescriptor();
    ReleaseAll();
}
