// The module's entry: checks the host, keeps the session record in the host's data handle,
// acquires the suites for the call, dispatches on the selector, reports the module's own codes.
#pragma once

#include <cstdint>

void EntryPoint(int16_t selector, void* filterRecord, intptr_t* data, int16_t* result);

// Selector actions that later parts of the run fill in.
void StartRun();   // selector 3
void FinishRun();  // selector 5
