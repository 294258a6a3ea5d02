// Without a window system the module shows its messages through the host's message
// procedure, so the driver has nothing to watch.
#if !defined(_WIN32)
#include "host/driver_win32.h"

namespace qbhost {

struct Driver::State {
    DriverOptions options;
};

Driver::Driver(const DriverOptions& options) : state_(new State{options}) {}
Driver::~Driver() { delete state_; }
std::vector<Message> Driver::TakeMessages() { return {}; }
bool Driver::screenshotSaved() const { return false; }
std::string Driver::screenshotError() const {
    return state_->options.screenshot.empty() ? "" : "screenshots need the Windows build";
}
intptr_t Driver::ownerWindow() const { return 0; }
std::string Driver::scriptError() const { return {}; }
int Driver::LiveCount() { return 0; }

}  // namespace qbhost
#endif
