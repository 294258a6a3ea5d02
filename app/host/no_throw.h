// Host services run inside the module's calls, where no exception may pass: a service that
// finds no memory for its own bookkeeping answers as a host that has none to give, and the
// host raises the shortage again once the module's call has returned (Host::Call).
#pragma once

#include <new>
#include <stdexcept>

namespace qbhost {

// Set by a service that ran out of memory during the current module call.
bool& HostRanOutOfMemory();

template <class R, class F>
R NoThrow(R refusal, F&& service) {
    try {
        return service();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    HostRanOutOfMemory() = true;
    return refusal;
}

}  // namespace qbhost
