// Loads a filter module (dlopen / LoadLibrary), reads its property list (the exported
// function natively, resource "PiPL" 16000 on Windows) and finds the entry point it names.
// The scripting terminology (export or resource "aete" 16000) is taken when there is one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/property_list.h"
#include "hostapi/hostapi.h"

namespace qbhost {

class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // False with a one-line message naming the file in *error.
    bool Load(const std::string& path, std::string* error);
    void Unload();

    const std::string& path() const { return path_; }
    const std::vector<uint8_t>& propertyBytes() const { return propertyBytes_; }
    const PropertyList& properties() const { return properties_; }
    const std::vector<uint8_t>& terminologyBytes() const { return terminologyBytes_; }
    bool hasTerminology() const { return hasTerminology_; }
    hostapi::PluginMainProc entry() const { return entry_; }
    // The native module's own message channel, or null (always null for a Windows module).
    hostapi::SetMessageSinkProc messageSink() const { return messageSink_; }
    void* nativeHandle() const { return handle_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::vector<uint8_t> propertyBytes_;
    PropertyList properties_;
    std::vector<uint8_t> terminologyBytes_;
    bool hasTerminology_ = false;
    hostapi::PluginMainProc entry_ = nullptr;
    hostapi::SetMessageSinkProc messageSink_ = nullptr;
};

// The module file that sits beside the running program (for `demo`), or "".
std::string ModuleBesideProgram(const char* argv0);

}  // namespace qbhost
