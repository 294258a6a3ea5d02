// The plug-in property list, built once from the table of properties below.
#include <vector>

#include "hostapi/hostapi.h"
#include "resources/resource_writer.h"
#include "resources/resources.h"

namespace {

using hostapi::Code;
using resources::Writer;

// Opens a property, returns the offset of its length field.
size_t Begin(Writer& w, const char (&key)[5]) {
    w.U32(hostapi::kPhotoshopSignature);
    w.U32(Code(key));
    w.U32(0);
    size_t at = w.Size();
    w.U32(0);
    return at;
}
// Pads the data to a multiple of 4 counted from its own start, and writes the padded length:
// the editor finds the next property 16 + length bytes after this one.
void End(Writer& w, size_t lengthAt) {
    size_t dataAt = lengthAt + 4;
    while ((w.Size() - dataAt) % 4) w.U8(0);
    w.PatchU32(lengthAt, uint32_t(w.Size() - dataAt));
}

std::vector<uint8_t> Build() {
    using namespace hostapi;
    Writer w;
    w.U16(kPropertyListHeader);
    w.U32(kPropertyListVersion);
    size_t countAt = w.Size();
    w.U32(0);
    uint32_t count = 0;
    size_t at;
    at = Begin(w, "kind"), w.U32(Code("8BFM")), End(w, at), ++count;
    at = Begin(w, "name"), w.PString(kPluginName), End(w, at), ++count;
    at = Begin(w, "catg"), w.PString(kPluginCategory), End(w, at), ++count;
    at = Begin(w, "vers"), w.U32(4u << 16 | 0), End(w, at), ++count;
    at = Begin(w, "wx86"), w.CString(kEntryPointName), End(w, at), ++count;
    // The mode flags are a big-endian bit set: the first mode is the top bit of byte 0.
    uint16_t modes = ModeFlag(plugInModeGrayScale) | ModeFlag(plugInModeRGBColor) |
                     ModeFlag(plugInModeDuotone);
    at = Begin(w, "mode"), w.U8(uint8_t(modes >> 8)), w.U8(uint8_t(modes)), End(w, at), ++count;
    at = Begin(w, "enbl");
    w.CString("in (PSHOP_ImageMode, GrayScaleMode, RGBMode, DuotoneMode)");
    End(w, at), ++count;
    // Version 0, class and event, the terminology resource, and an empty scope string: the
    // terminology resource itself describes the event.
    at = Begin(w, "hstm");
    w.U32(0), w.U32(Code("QlBd")), w.U32(Code("QlBd")), w.U16(uint16_t(kTerminologyResourceId));
    w.CString("");
    End(w, at), ++count;
    // The same entry for every filter case: straight data in and out; the module writes every
    // pixel it changes, so the host need not copy the source first; blank layers are fine,
    // layer masks are filtered and pixels outside the selection may be written.
    at = Begin(w, "fici");
    for (int c = 0; c < 7; ++c)
        w.U8(kFilterDataStraight), w.U8(kFilterDataStraight),
            w.U8(kFilterCaseDontCopyToDestination | kFilterCaseWorksWithBlankData |
                 kFilterCaseFiltersLayerMask | kFilterCaseWritesOutsideSelection),
            w.U8(0);
    End(w, at), ++count;
    w.PatchU32(countAt, count);
    return std::move(w.Bytes());
}

}  // namespace

const uint8_t* PropertyListBytes(uint32_t* size) {
    static const std::vector<uint8_t> bytes = Build();
    *size = uint32_t(bytes.size());
    return bytes.data();
}
