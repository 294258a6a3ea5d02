/*
 * Answers the module's property requests from one document, held in a file-wide pointer that
 * PropertyProcedures sets before it returns the procedure table. GetProperty gives numbers through
 * one output and path records through a handle, while SetProperty refuses every change. The
 * counters record requests and can make a chosen key fail.
 */
#include "host/properties.h"

#include "host/handles.h"

using namespace hostapi;

namespace qbhost {

namespace {
Document* gDocument = nullptr;
PropertyCounters gCounters;

OSErr GetProperty(FourCC signature, FourCC key, int32_t index, intptr_t* simple, Handle* complex) {
    // Counted before anything is checked, so refused and deliberately failed requests count too.
    ++gCounters.requests;
    if (gCounters.failKey && key == gCounters.failKey) return gCounters.failError;
    if (signature != kPhotoshopSignature || !gDocument) return errPlugInPropertyUndefined;
    auto& paths = gDocument->paths();
    if (key == propNumberOfPaths) {
        if (!simple) return filterBadParameters;
        *simple = intptr_t(paths.size());
        return noErr;
    }
    if (key == propTargetPathIndex) {
        if (!simple) return filterBadParameters;
        // An index outside the list is reported as -1: with two paths, a target of 1 stays and a
        // target of 2 becomes -1.
        int32_t t = gDocument->targetPath;
        *simple = t >= 0 && size_t(t) < paths.size() ? t : -1;
        return noErr;
    }
    if (key == propPathContents) {
        if (!complex) return filterBadParameters;
        *complex = nullptr;
        // The output is already null here, so a refused index leaves no stale handle.
        if (index < 0 || size_t(index) >= paths.size()) return errPlugInPropertyUndefined;
        const auto& records = paths[size_t(index)];
        Handle h = NewHandleWith(records.data(), int32_t(records.size()));
        if (!h) return memFullErr;
        *complex = h;
        return noErr;
    }
    return errPlugInPropertyUndefined;
}

// The document's properties are the host's to change; the module only reads them.
OSErr SetProperty(FourCC, FourCC, int32_t, intptr_t, Handle) { return errPlugInPropertyUndefined; }

PropertyProcs gProcs{kCurrentPropertyProcsVersion, kCurrentPropertyProcsCount, GetProperty, SetProperty};
}  // namespace

PropertyProcs* PropertyProcedures(Document* document) {
    gDocument = document;
    return &gProcs;
}

PropertyCounters& Properties() { return gCounters; }
void ResetProperties() { gCounters = PropertyCounters{}; }

}  // namespace qbhost
