/*
 * Without a session or result slot, codes are dropped and reads give 0.
 */
#include "core/session.h"

Session* gSession = nullptr;

void SetResult(int16_t code) {
    if (gSession && gSession->result) *gSession->result = code;
}

int16_t Result() { return gSession && gSession->result ? *gSession->result : 0; }
