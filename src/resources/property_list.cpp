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
    w.U32(Code("8BIM"));
    w.U32(Code(key));
    w.U32(0);
    size_t at = w.Size();
    w.U32(0);
    return at;
}
void End(Writer& w, size_t lengthAt) {
    w.PatchU32(lengthAt, uint32_t(w.Size() - lengthAt - 4));
    w.Pad();
}

std::vector<uint8_t> Build() {
    Writer w;
    w.U16(0);  // version
    w.U32(9);  // property count
    size_t at;
    at = Begin(w, "kind"), w.U32(Code("8BFM")), End(w, at);
    at = Begin(w, "name"), w.PString(kPluginName), End(w, at);
    at = Begin(w, "catg"), w.PString(kPluginCategory), End(w, at);
    at = Begin(w, "vers"), w.U32(4u << 16 | 0), End(w, at);
    at = Begin(w, "wx86"), w.CString(hostapi::kEntryPointName), End(w, at);
    at = Begin(w, "mode");
    w.U16(uint16_t(1u << hostapi::plugInModeGrayScale | 1u << hostapi::plugInModeRGBColor |
                   1u << hostapi::plugInModeDuotone));
    End(w, at);
    at = Begin(w, "enbl");
    w.PString("in (PSHOP_ImageMode, GrayScaleMode, RGBMode, DuotoneMode)");
    End(w, at);
    at = Begin(w, "hstm"), w.U32(Code("QlBd")), w.U32(Code("QlBd")), w.U16(16000), End(w, at);
    // The same entry for every filter case: straight data in and out (1), the source is not
    // copied to the destination (flags1 bit 0 clear), blank data is fine (flags1 bit 1),
    // layer masks are filtered (flags1 bit 2) and pixels outside the selection written
    // (flags1 bit 3).
    at = Begin(w, "fici");
    for (int c = 0; c < 7; ++c) w.U8(1), w.U8(1), w.U8(0x0E), w.U8(0);
    End(w, at);
    return std::move(w.Bytes());
}

}  // namespace

const uint8_t* PropertyListBytes(uint32_t* size) {
    static const std::vector<uint8_t> bytes = Build();
    *size = uint32_t(bytes.size());
    return bytes.data();
}
