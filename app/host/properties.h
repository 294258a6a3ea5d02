// The property procedures: the document's path count, target path index and path contents.
#pragma once

#include "host/document.h"
#include "hostapi/hostapi.h"

namespace qbhost {

constexpr hostapi::OSErr errPlugInPropertyUndefined = -30901;

// The procedures answer from this document (none: every request fails).
hostapi::PropertyProcs* PropertyProcedures(Document* document);

struct PropertyCounters {
    long requests = 0;
    hostapi::FourCC failKey = 0;  // this key fails with failError; 0 none
    hostapi::OSErr failError = -1;
};
PropertyCounters& Properties();
void ResetProperties();

}  // namespace qbhost
