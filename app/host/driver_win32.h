// On Windows the module shows real modal windows on the main thread. The driver watches them
// from a second thread: it records each message box's caption and text and the about box's
// texts, saves a screenshot of the about box when asked, closes what it saw, and bounds the
// whole call with a watchdog. Elsewhere it does nothing.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace qbhost {

struct DriverOptions {
    std::string screenshot;   // capture the first dialog that is not a message box here
    int timeoutMs = 30000;    // the watchdog's limit for one call, and for each script step
    bool leaveOpen = false;   // don't close dialogs and don't time out (a person operates them)
    // Lines of a dialog script (dialog_script.h) that operate the style dialog once it opens.
    std::vector<std::string> script;
};

class Driver {
public:
    explicit Driver(const DriverOptions& options);
    ~Driver();  // stops the thread
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Messages seen so far (message boxes, and the about box's texts as one message).
    std::vector<Message> TakeMessages();
    bool screenshotSaved() const;
    std::string screenshotError() const;
    intptr_t ownerWindow() const;  // the host's window that owns the module's windows
    // Empty when the script ran to its end (or there was none); else what went wrong, with
    // the script's line number.
    std::string scriptError() const;
    static int LiveCount();  // drivers that exist now

    struct State;

private:
    State* state_;
};

}  // namespace qbhost
