// One workload taken through the module's stages in-process, as the start flow takes a run:
// import and resolution, the rasters, the render buffer and maps, the render and the
// write-back into a document of the host's. Each stage can then be repeated on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "host/document.h"
#include "support/test_host.h"
#include "workloads.h"

struct ComponentRaster;

namespace stages {

// Bytes a raster holds (its row table, spans and 12-byte pixels) and the pixels it covers.
struct RasterMemory {
    double bytes = 0, pixels = 0;
    void Add(const ComponentRaster* r);
};

class Stages {
public:
    // The style is the default one with the given join (contour word bits 0x300) on both
    // bevels.
    explicit Stages(const workloads::Workload& w, uint16_t join = 0);
    ~Stages();

    // Reads the path and resolves it into the session's set A and set B.
    bool Import();
    // Takes the outlines away again (for repeating Import).
    void ReleaseOutlines();
    // Outer and inner rasters (and main face), the render rectangle and buffer, the maps.
    bool Build();
    // Everything rendered and composited.
    bool Render();

    TestHost& host() { return host_; }
    qbhost::Document& document() { return document_; }
    const std::vector<uint8_t>& records() const { return records_; }
    RasterMemory Memory() const;  // of the three rasters
    double RenderPixels() const;  // of the render rectangle

private:
    TestHost host_;
    qbhost::Document document_;
    std::vector<uint8_t> records_;
};

}  // namespace stages
