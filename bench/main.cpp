// The benchmark program. Beyond Google Benchmark's own flags:
//   --workloads=W1,W2,W3   the workloads of the stage benchmarks (W3-N: a walk of N vertices;
//                          S1, S2: many small squares);
//                          all three by default, though W3's whole run may take very long
//   --write-workloads=DIR  writes each workload as DIR/NAME.svg (plain fill), DIR/NAME-bevel.svg
//                          (with an SVG bevel filter) and DIR/NAME.png (the document's layer)
//                          for the peer programs and the command line, then exits
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/image_io.h"
#include "stages_bench.h"
#include "workloads.h"

namespace {

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream s(list);
    for (std::string item; std::getline(s, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

int WriteWorkloads(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const workloads::Workload w = workloads::ByName(name);
        if (w.d.empty()) {
            fprintf(stderr, "no workload %s\n", name.c_str());
            return 1;
        }
        qbhost::Image layer;
        layer.width = w.width;
        layer.height = w.height;
        layer.channels = w.colorPlanes;
        layer.pixels.assign(size_t(w.width) * w.height * w.colorPlanes, 200);
        std::string error;
        if (!WriteText(dir + "/" + name + ".svg", workloads::PlainSvg(w)) ||
            !WriteText(dir + "/" + name + "-bevel.svg", workloads::BevelSvg(w)) ||
            !qbhost::WriteImage(dir + "/" + name + ".png", layer, &error)) {
            fprintf(stderr, "cannot write %s into %s %s\n", name.c_str(), dir.c_str(), error.c_str());
            return 1;
        }
        if (name.rfind("W3", 0) == 0) printf("%s: %ld crossings of the walk\n", name.c_str(), workloads::CountWalkCrossings(w));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names{"W1", "W2", "W3"};
    std::string writeDir;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!strncmp(argv[i], "--workloads=", 12)) names = Split(argv[i] + 12);
        else if (!strncmp(argv[i], "--write-workloads=", 18)) writeDir = argv[i] + 18;
        else rest.push_back(argv[i]);
    }
    if (!writeDir.empty()) return WriteWorkloads(writeDir, names);
    for (const std::string& name : names) {
        const workloads::Workload w = workloads::ByName(name);
        if (w.d.empty()) {
            fprintf(stderr, "no workload %s\n", name.c_str());
            return 1;
        }
        RegisterStageBenchmarks(w);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
