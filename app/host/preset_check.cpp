#include "host/preset_check.h"

#include <cstring>
#include <memory>

#include "host/descriptors.h"
#include "host/document.h"
#include "host/path_records.h"
#include "host/svg_path.h"

using namespace hostapi;

namespace qbhost {

namespace {

// The marker: colours of all three lights and all three materials, unlinked. A settings file
// the module reads sets every one of them; one file matching all six is not to be expected,
// and would be refused rather than misread.
std::vector<DescriptorEntry> Marker() {
    std::vector<DescriptorEntry> marker;
    const char* keys[] = {"l1CL", "l2CL", "l3CL", "m1CL", "m2CL", "m3CL", "m1LK", "m2LK", "m3LK"};
    const int32_t values[] = {0x0013A7C5, 0x00C61B39, 0x005D2E8F, 0x00B4690D, 0x002AD377, 0x00917E52, -1, -1, -1};
    for (size_t i = 0; i < sizeof keys / sizeof *keys; ++i) {
        DescriptorEntry e;
        e.key = FourCC(uint8_t(keys[i][0])) << 24 | FourCC(uint8_t(keys[i][1])) << 16 |
                FourCC(uint8_t(keys[i][2])) << 8 | uint8_t(keys[i][3]);
        e.integer = values[i];
        marker.push_back(e);
    }
    return marker;
}

const char* kProbeShape = "<svg viewBox='0 0 32 32'><path d='M8 8 H24 V24 H8 Z'/></svg>";

}  // namespace

FilterOutcome ProbeRememberedSettings(Module& module, uint64_t memoryBudget, bool* read) {
    *read = false;
    SvgPathSet set;
    SvgError e;
    Document doc(32, 32);
    if (ReadSvgPaths(reinterpret_cast<const uint8_t*>(kProbeShape), strlen(kProbeShape), &set, &e))
        doc.paths().push_back(PathRecords(set.paths[0], set, doc.width(), doc.height()));
    const std::vector<DescriptorEntry> marker = Marker();
    FilterRun run;
    run.replay = FormatDescriptor(marker);
    run.descriptorCloseError = errMissingParameter;
    run.memoryBudget = memoryBudget;
    FilterOutcome out = RunFilter(module, doc, run);
    std::vector<DescriptorEntry> ran;
    std::string error;
    if (out.result != 0 || !out.recorded || !ParseDescriptor(*out.recorded, &ran, &error)) return out;
    size_t marked = 0;
    for (const DescriptorEntry& m : marker)
        for (const DescriptorEntry& r : ran)
            marked += m.integer >= 0 && r.key == m.key && r.kind == DescriptorEntry::Integer && r.integer == m.integer;
    *read = marked < 6;
    return out;
}

}  // namespace qbhost
