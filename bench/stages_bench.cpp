// Every stage of a run on the three workloads: import + resolution, offsetting per join, the
// raster builds, the renders of the main face and of each bevel, the composite, the write-back,
// the memory floor the render buffer sets (on one thread and on all processors), and the whole
// run through the host.
#include "stages_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/session.h"
#include "geometry/build_rasters.h"
#include "geometry/offset.h"
#include "geometry/pools.h"
#include "host/host.h"
#include "host/pixels.h"
#include "host/preview.h"
#include "host/proxy.h"
#include "host/image_document.h"
#include "host/image_io.h"
#include "host/suites.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_transform.h"
#include "render/render_components.h"
#include "stages.h"
#include "style/style.h"

namespace {

using stages::Stages;
using workloads::Workload;

constexpr uint16_t kJoins[] = {0x000, 0x100, 0x200};  // round, bevel, miter
const char* JoinName(uint16_t join) { return join == 0 ? "round" : join == 0x100 ? "bevel" : "miter"; }

// The session's result code goes with the message: a geometry failure (2) reads differently
// from running out of memory (-108).
void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError((std::string(what) + " (result " + std::to_string(Result()) + ")").c_str());
}

void ImportResolve(benchmark::State& state, const Workload& w) {
    Stages s(w);
    for (auto _ : state) {
        if (!s.Import()) Fail(state, "resolution failed");
        s.ReleaseOutlines();
    }
    state.counters["records"] = double(s.records().size() / 26);
}

// Both sets offset as the builders offset them: set A by the outer size, set B by the inner.
void Offset(benchmark::State& state, const Workload& w, uint16_t join) {
    Stages s(w, join);
    if (!s.Import()) return Fail(state, "resolution failed");
    const BevelRecord& outer = Style()->bevels[kBevelOuter];
    const BevelRecord& inner = Style()->bevels[kBevelInner];
    const JoinCode code = JoinFromContourWord(outer.contourWord);
    for (auto _ : state) {
        ResetOffsets(gSession->setA);
        gCurrentOutlineVertexPool = &gOuterOutlineVertexPool;
        EmptyPool(gOuterOutlineVertexPool);
        bool ok = OffsetOutlines(gSession->setA, code, outer.size, code == kJoinMiter ? outer.size + outer.miterLimit : 0);
        ResetOffsets(gSession->setB);
        gCurrentOutlineVertexPool = &gInnerOutlineVertexPool;
        EmptyPool(gInnerOutlineVertexPool);
        ok = ok && OffsetOutlines(gSession->setB, code, inner.size, code == kJoinMiter ? inner.size + inner.miterLimit : 0);
        if (!ok) Fail(state, "offset failed");
    }
}

void CountRasters(benchmark::State& state, const Stages& s) {
    const stages::RasterMemory m = s.Memory();
    state.counters["covered_Mpx"] = m.pixels / 1e6;
    state.counters["bytes_per_pixel"] = m.pixels ? m.bytes / m.pixels : 0;
}

enum class Build { kOuter, kInner, kMainFace };

void BuildRaster(benchmark::State& state, const Workload& w, Build which, uint16_t join) {
    Stages s(w, join);
    if (!s.Import()) return Fail(state, "resolution failed");
    for (auto _ : state) {
        s.host().setResult(0);
        const bool ok = which == Build::kOuter ? BuildOuter() : which == Build::kInner ? BuildInner() : BuildMainFace();
        if (!ok) Fail(state, "build failed");
    }
    CountRasters(state, s);
}

// One call of the render dispatcher with the given components; 0 composites only.
void Render(benchmark::State& state, const Workload& w, uint32_t components) {
    Stages s(w);
    if (!s.Import() || !s.Build() || !s.Render()) return Fail(state, "setup failed");
    for (auto _ : state) {
        s.host().setResult(0);
        if (!RenderComponents(components, ReadSelection)) Fail(state, "render failed");
    }
    state.counters["render_Mpx"] = s.RenderPixels() / 1e6;
}

void WriteBackStage(benchmark::State& state, const Workload& w) {
    Stages s(w);
    if (!s.Import() || !s.Build() || !s.Render()) return Fail(state, "setup failed");
    for (auto _ : state) {
        s.host().setResult(0);
        WriteBack();
        if (Failed()) Fail(state, "write-back failed");
    }
    state.counters["render_Mpx"] = s.RenderPixels() / 1e6;
}

// The floor: every plane of the render buffer written once and read back once.
void MemoryFloor(benchmark::State& state, const Workload& w) {
    double pixels;
    {
        Stages s(w);
        if (!s.Import() || !s.Build()) return Fail(state, "setup failed");
        pixels = s.RenderPixels();
    }
    const size_t bytes = size_t(pixels) * size_t(w.colorPlanes + 1);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
    uint8_t value = 0;
    for (auto _ : state) {
        memset(buffer.get(), ++value, bytes);
        benchmark::ClobberMemory();
        uint64_t sum = 0;
        const uint64_t* words = reinterpret_cast<const uint64_t*>(buffer.get());
        for (size_t i = 0; i < bytes / 8; ++i) sum += words[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}

// The same floor on every processor at once: the buffer cut into one piece per processor,
// each written and read back by a thread of its own. The threads wait at a barrier between
// iterations, so starting them isn't timed.
void MemoryFloorAllCores(benchmark::State& state, const Workload& w) {
    double pixels;
    {
        Stages s(w);
        if (!s.Import() || !s.Build()) return Fail(state, "setup failed");
        pixels = s.RenderPixels();
    }
    const int threads = std::max(1u, std::thread::hardware_concurrency());
    const size_t words = size_t(pixels) * size_t(w.colorPlanes + 1) / 8;
    const size_t piece = (words + threads - 1) / threads;
    std::unique_ptr<uint64_t[]> buffer(new uint64_t[words]);
    std::atomic<uint64_t> total{0};
    std::atomic<bool> stop{false};
    uint8_t value = 0;
    std::barrier sync(threads);
    auto work = [&](int k) {
        const size_t begin = std::min(words, k * piece), end = std::min(words, begin + piece);
        memset(buffer.get() + begin, value, (end - begin) * 8);
        benchmark::ClobberMemory();
        uint64_t sum = 0;
        for (size_t i = begin; i < end; ++i) sum += buffer[i];
        total.fetch_add(sum, std::memory_order_relaxed);
    };
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k)
        pool.emplace_back([&, k] {
            for (;;) {
                sync.arrive_and_wait();
                if (stop.load()) return;
                work(k);
                sync.arrive_and_wait();
            }
        });
    for (auto _ : state) {
        ++value;
        sync.arrive_and_wait();
        work(0);
        sync.arrive_and_wait();
    }
    stop.store(true);
    sync.arrive_and_wait();
    for (std::thread& t : pool) t.join();
    benchmark::DoNotOptimize(total.load());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words * 8) * 2);
    state.counters["threads"] = threads;
}

// The module copied into a folder of this process's own, so that the settings a run remembers
// beside it don't reach the next run or anyone else's.
struct PrivateModule {
    std::filesystem::path folder;
    qbhost::Module module;
    bool loaded = false;
    PrivateModule() {
        namespace fs = std::filesystem;
        folder = fs::temp_directory_path() / ("qb-bench-" + std::to_string(getpid()));
        std::error_code ec;
        fs::create_directories(folder, ec);
        const fs::path copy = folder / fs::path(QB_MODULE_PATH).filename();
        fs::copy_file(QB_MODULE_PATH, copy, fs::copy_options::overwrite_existing, ec);
        std::string error;
        loaded = module.Load(copy.string(), &error);
    }
    ~PrivateModule() {
        module.Unload();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void Forget() {
        std::error_code ec;
        std::filesystem::remove(folder / "default.qbd", ec);
    }
};

PrivateModule& TheModule() {
    static PrivateModule m;
    return m;
}

// The whole run of the default style through the host, as the command line makes it but with
// the document in memory; the peak of the module's buffer-suite memory against the bound of
// the rasters, the render buffer and the input.
void WholeRun(benchmark::State& state, const Workload& w) {
    double covered = 0, renderPixels = 0;
    {
        Stages s(w);
        if (!s.Import() || !s.Build()) return Fail(state, "setup failed");
        covered = s.Memory().pixels;
        renderPixels = s.RenderPixels();
    }
    PrivateModule& m = TheModule();
    if (!m.loaded) return Fail(state, "module not loaded");
    const std::vector<uint8_t> records = workloads::Records(w);
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.Forget();
        auto document = std::make_unique<qbhost::Document>(w.width, w.height, hostapi::plugInModeRGBColor, 200);
        document->paths().push_back(records);
        qbhost::ResetSuites();
        state.ResumeTiming();
        qbhost::Host host(m.module, *document);
        if (host.Run(false) != 0) Fail(state, "run failed");
        host.Call(hostapi::filterSelectorFinish);
        state.PauseTiming();
        peak = std::max(peak, qbhost::Buffers().peakBytes);
        document.reset();
        state.ResumeTiming();
    }
    const double bound = 12 * covered + (w.colorPlanes + 1) * renderPixels + double(records.size());
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["bound_MB"] = bound / 1e6;
    state.counters["peak_per_bound"] = peak / bound;
    state.counters["peak_bytes_per_covered_px"] = covered ? peak / covered : 0;
}

// The host's image files: the document as --write-workloads writes it (flat), and the result
// of the default style, each written once, then read or written in every iteration: what a
// whole command spends on either side of the run.
enum class FileStage { kReadDocumentPng, kReadResultPng, kWriteResultPng, kReadResultTiff, kWriteResultTiff };

struct ResultFiles {
    std::unique_ptr<qbhost::Document> result;
    std::string documentPng, resultPng, resultTiff;
    bool ok = false;
};

const ResultFiles& FilesOf(const Workload& w) {
    // Never destroyed: the documents would outlive the host's own records of their channels.
    static auto* cache = new std::map<std::string, ResultFiles>;
    ResultFiles& f = (*cache)[w.name];
    if (f.result) return f;
    const std::string stem = (TheModule().folder / w.name).string();
    f.documentPng = stem + "-document.png", f.resultPng = stem + "-result.png", f.resultTiff = stem + "-result.tif";
    f.result = std::make_unique<qbhost::Document>(w.width, w.height, hostapi::plugInModeRGBColor, 200);
    std::string error;
    f.ok = TheModule().loaded && WriteDocumentImage(f.documentPng, *f.result, &error);
    f.result->paths().push_back(workloads::Records(w));
    qbhost::ResetSuites();
    {
        qbhost::Host host(TheModule().module, *f.result);
        f.ok = f.ok && host.Run(false) == 0;
        host.Call(hostapi::filterSelectorFinish);
    }
    f.ok = f.ok && WriteDocumentImage(f.resultPng, *f.result, &error) && WriteDocumentImage(f.resultTiff, *f.result, &error);
    return f;
}

void ImageFile(benchmark::State& state, const Workload& w, FileStage stage) {
    const ResultFiles& f = FilesOf(w);
    if (!f.ok) return Fail(state, "the result could not be made");
    std::string error;
    for (auto _ : state) {
        bool ok = true;
        qbhost::PlanarImage image;
        switch (stage) {
        case FileStage::kReadDocumentPng: ok = qbhost::ReadPlanarImage(f.documentPng, &image, &error); break;
        case FileStage::kReadResultPng: ok = qbhost::ReadPlanarImage(f.resultPng, &image, &error); break;
        case FileStage::kReadResultTiff: ok = qbhost::ReadPlanarImage(f.resultTiff, &image, &error); break;
        case FileStage::kWriteResultPng: ok = WriteDocumentImage(f.resultPng, *f.result, &error); break;
        case FileStage::kWriteResultTiff: ok = WriteDocumentImage(f.resultTiff, *f.result, &error); break;
        }
        if (!ok) return Fail(state, error.c_str());
    }
}

}  // namespace

// The dialog's preview in a 648 x 572 view (a 900 x 700 dialog): an edit of one bevel's
// shading re-renders it and recomposites the proxy; a zoom step only re-reads and
// recomposites. The repaint itself is the host's display and isn't timed.
void PreviewSetUp(Stages& s, int zoom) {
    gSession->zoomIndex = int16_t(zoom);
    const int32_t whole[4] = {0, 0, s.document().height(), s.document().width()};
    memcpy(gSession->proxySourceRect, whole, sizeof whole);
    PlaceProxy(648, 572);
}

// flags: the inner bevel for a bevel edit; every component for what the whole style shares
// (a light editor's release, the ambient colour, the reflection image).
void PreviewEdit(benchmark::State& state, const Workload& w, uint32_t flags) {
    Stages s(w);
    if (!s.Import() || !s.Build() || !s.Render()) return Fail(state, "the run failed");
    PreviewSetUp(s, kZoomOneToOne);
    for (auto _ : state) {
        RenderIntoProxy(flags);
        if (Failed()) return Fail(state, "the render failed");
    }
}

// The release of a map tool drag: a 256 x 256 Bump map on the main face alone, placed over the
// whole document, is passed on, its layer rebuilt and the preview rendered and recomposited.
void PreviewMapRelease(benchmark::State& state, const Workload& w) {
    Stages s(w);
    if (!s.Import() || !s.Build() || !s.Render()) return Fail(state, "the run failed");
    PreviewSetUp(s, kZoomOneToOne);
    const std::string file = (std::filesystem::temp_directory_path() / ("qb-bench-map-" + std::to_string(getpid()) + ".tif")).string();
    qbhost::Image texture;
    texture.width = texture.height = 256, texture.channels = 3;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) texture.pixels.insert(texture.pixels.end(), {uint8_t(x ^ y), uint8_t(y), uint8_t(x)});
    std::string error;
    if (!qbhost::WriteImage(file, texture, &error)) return Fail(state, "the texture wasn't written");
    ImageEntry* image = LoadImage(file.c_str(), true);
    std::filesystem::remove(file);
    MapEntry* m = image ? NewMapEntry() : nullptr;
    if (!m) return Fail(state, "the map wasn't made");
    m->image = image;
    m->amount = 255;
    m->flagWord = kMapBump | kFlagMain | (kAlphaOutputOpaque << kMapAlphaOutputShift);
    m->width = float(w.width), m->height = float(w.height);
    m->centerX = m->width / 2, m->centerY = m->height / 2;
    AppendMapEntry(&Style()->maps, m);
    ComputeMapTransform(m);
    for (auto _ : state) {
        m->angle += 0.01f;  // each release moved something
        ComputeMapTransform(m);
        const uint32_t flags = PassOnPlacement(m);
        RebuildMapLayers(flags);
        RenderIntoProxy(flags);
        if (Failed()) return Fail(state, "the render failed");
    }
}

void PreviewZoom(benchmark::State& state, const Workload& w, int zoom) {
    Stages s(w);
    if (!s.Import() || !s.Build() || !s.Render()) return Fail(state, "the run failed");
    for (auto _ : state) {
        PreviewSetUp(s, zoom);
        UpdateProxy();
        if (Failed()) return Fail(state, "the proxy failed");
    }
    state.counters["proxy_px"] = double(gSession->proxyWidth) * gSession->proxyHeight;
}

void RegisterStageBenchmarks(const workloads::Workload& w) {
    const std::string n = w.name;
    auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    ms(benchmark::RegisterBenchmark(("ImportResolve/" + n).c_str(), ImportResolve, w));
    for (uint16_t join : kJoins) {
        const std::string j = std::string("/") + JoinName(join);
        ms(benchmark::RegisterBenchmark(("Offset/" + n + j).c_str(), Offset, w, join));
        ms(benchmark::RegisterBenchmark(("BuildOuter/" + n + j).c_str(), BuildRaster, w, Build::kOuter, join));
        ms(benchmark::RegisterBenchmark(("BuildInner/" + n + j).c_str(), BuildRaster, w, Build::kInner, join));
    }
    ms(benchmark::RegisterBenchmark(("BuildMainFace/" + n).c_str(), BuildRaster, w, Build::kMainFace, uint16_t(0)));
    ms(benchmark::RegisterBenchmark(("RenderMain/" + n).c_str(), Render, w, uint32_t(kFlagMain)));
    ms(benchmark::RegisterBenchmark(("RenderInner/" + n).c_str(), Render, w, uint32_t(kFlagInner)));
    ms(benchmark::RegisterBenchmark(("RenderOuter/" + n).c_str(), Render, w, uint32_t(kFlagOuter)));
    ms(benchmark::RegisterBenchmark(("Composite/" + n).c_str(), Render, w, uint32_t(0)));
    ms(benchmark::RegisterBenchmark(("WriteBack/" + n).c_str(), WriteBackStage, w));
    ms(benchmark::RegisterBenchmark(("MemoryFloor/" + n).c_str(), MemoryFloor, w));
    ms(benchmark::RegisterBenchmark(("MemoryFloorAllCores/" + n).c_str(), MemoryFloorAllCores, w));
    ms(benchmark::RegisterBenchmark(("WholeRun/" + n).c_str(), WholeRun, w));
    ms(benchmark::RegisterBenchmark(("ReadPng/" + n + "/document").c_str(), ImageFile, w, FileStage::kReadDocumentPng));
    ms(benchmark::RegisterBenchmark(("ReadPng/" + n + "/result").c_str(), ImageFile, w, FileStage::kReadResultPng));
    ms(benchmark::RegisterBenchmark(("WritePng/" + n + "/result").c_str(), ImageFile, w, FileStage::kWriteResultPng));
    ms(benchmark::RegisterBenchmark(("ReadTiff/" + n + "/result").c_str(), ImageFile, w, FileStage::kReadResultTiff));
    ms(benchmark::RegisterBenchmark(("WriteTiff/" + n + "/result").c_str(), ImageFile, w, FileStage::kWriteResultTiff));
    ms(benchmark::RegisterBenchmark(("PreviewEdit/" + n).c_str(), PreviewEdit, w, uint32_t(kFlagInner)));
    ms(benchmark::RegisterBenchmark(("PreviewWholeStyle/" + n).c_str(), PreviewEdit, w, uint32_t(kFlagAllComponents)));
    ms(benchmark::RegisterBenchmark(("PreviewMapRelease/" + n).c_str(), PreviewMapRelease, w));
    for (int zoom = 0; zoom < kZoomStepCount; ++zoom)
        ms(benchmark::RegisterBenchmark(("PreviewZoom/" + n + "/" + std::to_string(zoom)).c_str(), PreviewZoom, w, zoom));
}
