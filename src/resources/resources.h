// Resource ids and the module's compiled-in resources.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAboutDialogId = 101;
constexpr int kAboutBitmapId = 103;
constexpr int kAboutWebsiteButtonId = 104;
constexpr int kAboutVersionTextId = 105;
constexpr int kStringPathInvalid = 16200;
constexpr int kStringNoPaths = 16201;
constexpr int kStringNoTargetPath = 16202;
constexpr int kStringProtectedTransparency = 16203;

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
