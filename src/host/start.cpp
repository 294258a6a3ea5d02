// The whole filter run (selector 3) and the release of its data at the finish (selector 5).
#include "core/session.h"
#include "host/entry.h"
#include "platform/platform.h"
#include "style/style.h"

void StartRun() {
    platform::ShowWaitCursor();
    hostapi::FilterRecord* fr = gSession->filterRecord;
    if (fr->abortProc && fr->abortProc()) return;
    if (!EnsureStyleRecord()) return;
}

void FinishRun() {}
