// Resource ids and the module's compiled-in resources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resources/resource_ids.h"

constexpr int kStringPathInvalid = IDS_PATH_INVALID;
constexpr int kStringNoPaths = IDS_NO_PATHS;
constexpr int kStringNoTargetPath = IDS_NO_TARGET_PATH;
constexpr int kStringProtectedTransparency = IDS_PROTECTED_TRANSPARENCY;

constexpr const char* kPluginName = "Quillbend...";
constexpr const char* kPluginCategory = "Veltrane";
constexpr const char* kVersionText = "Version 1.13";
constexpr const char* kAboutText = "Quillbend\nVersion 1.13\nVeltrane";

// The maker's web site, opened by the about box's button.
constexpr const char* kWebsiteAddress = "https://www.veltrane.example/quillbend";

// The string-table entry id, or null.
const char* BuiltInString(int id);

// The plug-in property list in the binary form the host reads (see hostapi.h).
const uint8_t* PropertyListBytes(uint32_t* size);

// The scripting terminology (resource 16000) in the form the host reads.
constexpr int kTerminologyResourceId = 16000;
const uint8_t* TerminologyBytes(uint32_t* size);
