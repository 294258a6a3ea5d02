// The scripting terminology (resource 16000): the suite, the event and the two parameters the
// host shows by name. Every number little-endian, every four-character code byte-reversed,
// texts length-prefixed without alignment.
#include <cstring>
#include <vector>

#include "hostapi/hostapi.h"
#include "resources/resource_writer.h"
#include "resources/resources.h"

namespace {

using hostapi::Code;
using resources::Writer;

void Parameter(Writer& w, const char* name, const char (&key)[5], const char* description) {
    w.PString(name);
    w.U32(Code(key));
    w.U32(Code("long"));
    w.PString(description);
    w.U16(0);  // flags
}

std::vector<uint8_t> Build() {
    Writer w;
    w.U16(1);
    w.U8(1), w.U8(0);  // format version 1.0
    w.U16(0);          // language
    w.U16(0);          // script
    w.U16(1);          // suites
    w.PString("Veltrane");
    w.PString("Veltrane Plug-ins");
    w.U32(Code("VlTn"));
    w.U16(1);  // level
    w.U16(1);  // version
    w.U16(1);  // events
    w.PString("Quillbend");
    w.PString("powerfull bevel creator");
    w.U32(Code("QlBd"));  // class
    w.U32(Code("QlBd"));  // event
    w.U32(Code("null"));  // reply type
    w.PString("");
    w.U16(0);  // reply flags: an event record has them between the reply and the direct parameter
    w.U32(Code("#ImR"));  // direct parameter: an image reference
    w.PString("");
    w.U16(0xB000);
    w.U16(2);  // parameters
    Parameter(w, "outer size", "oeSZ", "outer bevel size");
    Parameter(w, "inner size", "ieSZ", "inner bevel size");
    w.U16(0);  // classes
    w.U16(0);  // comparison operators
    w.U16(0);  // enumerations
    return std::move(w.Bytes());
}

}  // namespace

const uint8_t* TerminologyBytes(uint32_t* size) {
    static const std::vector<uint8_t> bytes = Build();
    *size = uint32_t(bytes.size());
    return bytes.data();
}
