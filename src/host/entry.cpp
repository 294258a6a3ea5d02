/*
 * Serves one host call at a time: EntryPoint finds or creates the session handle, locks it,
 * publishes it through gSession, runs the selector's action and then undoes the suites, the lock
 * and gSession in that order. Between calls the state lives in the handle kept in *data, while the
 * suite, result and record pointers are set again for each call. The about selector leaves before
 * any of this, because its record is an AboutRecord and not a FilterRecord.
 */
#include "host/entry.h"

#include "core/session.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "style/style.h"

using namespace hostapi;

namespace {

bool HostIsSufficient(const FilterRecord* fr) {
    const HandleProcs* hp = fr->handleProcs;
    // Version and count are tested before the procedure pointers, so a shorter table is refused
    // before its entries are read.
    if (!hp || hp->handleProcsVersion < 1 || hp->numHandleProcs < 6 || !hp->newProc ||
        !hp->disposeProc || !hp->getSizeProc || !hp->setSizeProc || !hp->lockProc ||
        !hp->unlockProc)
        return false;
    const PropertyProcs* pp = fr->propertyProcs;
    if (!pp || pp->propertyProcsVersion < 1 || pp->numPropertyProcs < 1 || !pp->getPropertyProc)
        return false;
    if (!fr->sSPBasic || !fr->sSPBasic->AcquireSuite || !fr->sSPBasic->ReleaseSuite) return false;
    if (!fr->documentInfo || !fr->documentInfo->mergedCompositeChannels) return false;
    return fr->displayPixels != nullptr;
}

// The non-null pointers tell which suites are held, so this also works after a partial
// acquisition, and a second call does nothing.
void ReleaseSuites(Session& s, SPBasicSuite* basic) {
    if (s.buffers) basic->ReleaseSuite(kPSBufferSuite, kPSBufferSuiteVersion1);
    if (s.channelPorts) basic->ReleaseSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion2);
    s.buffers = nullptr;
    s.channelPorts = nullptr;
}

// A suite whose procedures the module calls are not all there counts as missing: a null
// procedure is never called.
bool BufferSuiteUsable(const PSBufferSuite1* b) { return b->New && b->Dispose && b->GetSize; }
bool ChannelPortsUsable(const PSChannelPortsSuite1* p) {
    return p->CanRead && p->CanWrite && p->ReadPixelsFromLevel && p->WritePixelsToBaseLevel &&
           p->ReadScaledPixels;
}

// Each suite is kept in the session as soon as it is acquired, so that a failure of the next
// one releases it.
bool AcquireSuites(Session& s, SPBasicSuite* basic) {
    // Cleared first, so that after a failure below ReleaseSuites sees only what this call
    // acquired.
    s.buffers = nullptr;
    s.channelPorts = nullptr;
    const void* suite = nullptr;
    if (basic->AcquireSuite(kPSBufferSuite, kPSBufferSuiteVersion1, &suite) != 0 || !suite)
        return false;
    s.buffers = static_cast<PSBufferSuite1*>(const_cast<void*>(suite));
    if (!BufferSuiteUsable(s.buffers)) return false;
    // Reset so that the null test below judges this acquisition and not the buffer suite's
    // leftover pointer.
    suite = nullptr;
    if (basic->AcquireSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion2, &suite) != 0 ||
        !suite)
        return false;
    s.channelPorts = static_cast<PSChannelPortsSuite1*>(const_cast<void*>(suite));
    return ChannelPortsUsable(s.channelPorts);
}

// A new session record: the host's fresh handle holds whatever the host left in it.
void InitSession(Session& s) { s = Session{}; }

// Zero and codes not listed, such as negative host errors, show no message. For example, a path
// that ReadPath can't parse sets 2 and shows the invalid path text.
void ReportPluginCode(int16_t code) {
    switch (code) {
    case 2: platform::ShowStringMessage(kStringPathInvalid, platform::Icon::Stop); break;
    case 3: platform::ShowStringMessage(kStringNoPaths, platform::Icon::Exclamation); break;
    case 4: platform::ShowStringMessage(kStringNoTargetPath, platform::Icon::Exclamation); break;
    case 5:
        platform::ShowStringMessage(kStringProtectedTransparency, platform::Icon::Stop);
        break;
    default: break;
    }
}

void Dispatch(int16_t selector) {
    FilterRecord* fr = gSession->filterRecord;
    switch (selector) {
    case filterSelectorParameters:
        if (EnsureStyleRecord()) Style()->showDialog = 1;
        break;
    case filterSelectorPrepare:
        if (EnsureStyleRecord()) fr->maxSpace = fr->bufferSpace = 0;
        break;
    case filterSelectorStart: StartRun(); break;
    // Accepted without work; without this case the selector would end in filterBadParameters.
    case filterSelectorContinue: break;
    case filterSelectorFinish: FinishRun(); break;
    default: SetResult(filterBadParameters); break;
    }
}

}  // namespace

void EntryPoint(int16_t selector, void* record, intptr_t* data, int16_t* result) {
    *result = noErr;
    if (selector == filterSelectorAbout) {
        AboutRecord* about = static_cast<AboutRecord*>(record);
        platform::SetHostWindow(about ? about->platformData : nullptr);
        platform::ShowAboutBox();
        return;
    }
    // Cleared before the checks, so that the early returns leave no session pointer from a
    // previous call.
    gSession = nullptr;
    FilterRecord* fr = static_cast<FilterRecord*>(record);
    if (!fr || !data || !HostIsSufficient(fr)) {
        *result = errPlugInHostInsufficient;
        return;
    }
    platform::SetHostWindow(fr->platformData);
    HandleProcs* hp = fr->handleProcs;
    Handle h = reinterpret_cast<Handle>(*data);
    bool fresh = false;
    if (!h) {
        h = hp->newProc(int32_t(sizeof(Session)));
        if (!h) {
            *result = memFullErr;
            return;
        }
        *data = reinterpret_cast<intptr_t>(h);
        fresh = true;
    }
    Session* s = reinterpret_cast<Session*>(hp->lockProc(h, true));
    if (!s) {
        *result = memFullErr;
        return;
    }
    // Only a new handle is initialised; doing it on later calls would wipe what earlier selectors
    // stored.
    if (fresh) InitSession(*s);
    gSession = s;
    // Both pointers belong to the current call and must be set before Dispatch, which reads the
    // record through gSession.
    s->result = result;
    s->filterRecord = fr;
    if (!AcquireSuites(*s, fr->sSPBasic)) {
        ReleaseSuites(*s, fr->sSPBasic);
        hp->unlockProc(h);
        gSession = nullptr;
        *result = errPlugInHostInsufficient;
        return;
    }
    {
        // The banded stages of the call share threads kept until it returns.
        platform::ThreadPoolScope pool;
        Dispatch(selector);
    }
    // s->result points at this same value, so a code stored through the session during Dispatch is
    // seen here.
    ReportPluginCode(*result);
    // Must come before the unlock, since it still reads and clears fields of the locked record.
    ReleaseSuites(*s, fr->sSPBasic);
    hp->unlockProc(h);
    gSession = nullptr;
}
