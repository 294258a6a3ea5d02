// The persistent session record and the state of the call in progress. Every layer reaches
// the host through the current session: its result slot, its filter record and its suites.
#pragma once

#include <cstdint>

#include "hostapi/hostapi.h"

struct OutlineContour;
struct ComponentRaster;
struct ImageEntry;
struct MapEntry;
struct MaterialRecord;

// Kept inside a host handle between selector calls; created on the first call that needs it.
struct Session {
    int16_t* result;  // the host's result slot of the current call
    hostapi::FilterRecord* filterRecord;
    hostapi::PSChannelPortsSuite1* channelPorts;
    hostapi::PSBufferSuite1* buffers;
    uint8_t* proxyImage;
    uint8_t* proxyTransparency;
    uint8_t* renderBuffer;
    uint8_t* secondRenderBuffer;
    // Top, left, then height and width once the start flow converts it; 32 bits, since a
    // raster's width may exceed 32767.
    int32_t renderRect[4];
    int16_t dialogWidth, dialogHeight;
    uint16_t documentWidth, documentHeight;
    int16_t proxyWidth, proxyHeight;
    int16_t zoomIndex;
    int16_t viewMode;  // 5 map tool, 6 hand tool
    int32_t proxySourceRect[4];  // top, left, bottom, right in document pixels (up to 65535)
    OutlineContour* setA;  // outward normals: outer bevel, path overlay
    OutlineContour* setB;  // inward normals: inner bevel, main face
    ComponentRaster* mainRaster;
    ComponentRaster* innerRaster;
    ComponentRaster* outerRaster;
    MaterialRecord* currentComponent;
    uint8_t swatch[3];
    ImageEntry* imageList;
    MapEntry* currentMap;
    int32_t targetColorPlaneCount;
    char presetFileName[256];
};

// Valid only during a selector call; null before the session handle is locked.
extern Session* gSession;

// Writes a failure code into the current call's result (a no-op without a session).
void SetResult(int16_t code);
// The current call's result, 0 without a session.
int16_t Result();
inline bool Failed() { return Result() != 0; }

// The host's filter record of the current call, or null.
inline hostapi::FilterRecord* CurrentFilterRecord() {
    return gSession ? gSession->filterRecord : nullptr;
}
