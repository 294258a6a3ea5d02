// The module's exports: the entry point, and elsewhere than Windows its property list and
// terminology (which Windows hosts read from the module's resources) and its message sink.
#include "hostapi/hostapi.h"
#include "host/entry.h"
#include "platform/platform.h"
#include "resources/resources.h"
#if defined(QB_WIN32)
#include "host/start.h"
#include "ui/main_dialog.h"

namespace {
// The dialog lives above the host layer; the module's top level hands it to the start flow.
struct DialogRegistration {
    DialogRegistration() { SetDialogRunner(RunMainDialog); }
} gDialogRegistration;
}  // namespace
#endif

HOSTAPI_EXPORT void HOSTAPI_CALL PluginMain(int16_t selector, void* filterRecord, intptr_t* data,
                               int16_t* result) {
    EntryPoint(selector, filterRecord, data, result);
}

#if !defined(_WIN32)
HOSTAPI_EXPORT const uint8_t* PluginPropertyList(uint32_t* size) {
    return PropertyListBytes(size);
}

HOSTAPI_EXPORT const uint8_t* PluginTerminology(uint32_t* size) { return TerminologyBytes(size); }

HOSTAPI_EXPORT void QuillbendSetMessageSink(hostapi::MessageSinkProc sink) {
    platform::SetMessageSink(sink);
}
#endif
