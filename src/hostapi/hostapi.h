// The contract between the filter module and any host that loads it: the entry point, the
// filter and about records, handles, properties, suites, the document's channels and ports,
// descriptors, colour services and pixel display. The module (src/) and the host (app/)
// both compile against this header and nothing else of each other.
//
// All structures use the platform's natural alignment; host and module are always built by
// the same compiler for the same target, so they agree on the layout. Procedures use the C
// calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define HOSTAPI_EXPORT extern "C" __declspec(dllexport)
#else
#define HOSTAPI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace hostapi {

using OSErr = int16_t;
using SPErr = int32_t;
using Ptr = char*;
using Boolean = uint8_t;
using FourCC = uint32_t;

// A four-character code as a number: the first character in the top byte.
constexpr FourCC Code(const char (&s)[5]) {
    return (FourCC(uint8_t(s[0])) << 24) | (FourCC(uint8_t(s[1])) << 16) |
           (FourCC(uint8_t(s[2])) << 8) | FourCC(uint8_t(s[3]));
}

// ---- result codes -------------------------------------------------------------------------
constexpr OSErr noErr = 0;
constexpr OSErr memFullErr = -108;
constexpr OSErr userCanceledErr = -128;
constexpr OSErr errMissingParameter = -1715;
constexpr OSErr filterBadParameters = -30100;
constexpr OSErr errPlugInHostInsufficient = -30900;

// ---- selectors ----------------------------------------------------------------------------
enum Selector : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

// ---- filter cases: what the target layer allows -------------------------------------------
enum FilterCase : int16_t {
    filterCaseUnsupported = -1,
    filterCaseFlatImageNoSelection = 1,
    filterCaseFlatImageWithSelection = 2,
    filterCaseFloatingSelection = 3,
    filterCaseEditableTransparencyNoSelection = 4,
    filterCaseEditableTransparencyWithSelection = 5,
    filterCaseProtectedTransparencyNoSelection = 6,
    filterCaseProtectedTransparencyWithSelection = 7,
};

// ---- image modes ---------------------------------------------------------------------------
enum ImageMode : int16_t {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
};

struct VRect {  // 32-bit rectangle; bottom and right are exclusive
    int32_t top, left, bottom, right;
};

// How the module shows itself to the user: through windows owned by hwnd, or, when the host
// gives showMessage (hosts without a window system, automation), through that procedure
// (kind 0 information, 1 stop, 2 exclamation). The about box and the dialog stay windows.
struct PlatformData {
    intptr_t hwnd;
    void (*showMessage)(const char* caption, const char* text, int32_t kind);
};

// ---- handles ---------------------------------------------------------------------------------
// A movable block owned by the host. The module sees it only through these procedures.
struct HandleRecord;
using Handle = HandleRecord*;

using NewPIHandleProc = Handle (*)(int32_t size);
using DisposePIHandleProc = void (*)(Handle h);
using GetPIHandleSizeProc = int32_t (*)(Handle h);
using SetPIHandleSizeProc = OSErr (*)(Handle h, int32_t newSize);
using LockPIHandleProc = Ptr (*)(Handle h, Boolean moveHigh);
using UnlockPIHandleProc = void (*)(Handle h);

struct HandleProcs {
    int16_t handleProcsVersion;  // 1
    int16_t numHandleProcs;      // 6
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
};

// ---- properties ------------------------------------------------------------------------------
constexpr FourCC kPhotoshopSignature = Code("8BIM");
constexpr FourCC propNumberOfPaths = Code("nupa");
constexpr FourCC propTargetPathIndex = Code("tgpa");
constexpr FourCC propPathContents = Code("path");

// Simple properties come back in *simpleProperty; complex ones as a new handle that the
// caller disposes with the handle procedures.
using GetPropertyProc = OSErr (*)(FourCC signature, FourCC key, int32_t index,
                                  intptr_t* simpleProperty, Handle* complexProperty);

struct PropertyProcs {
    int16_t propertyProcsVersion;  // 1
    int16_t numPropertyProcs;      // 1
    GetPropertyProc getPropertyProc;
};

// ---- the basic suite: acquire other suites by name and version -----------------------------
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
};

// ---- buffer suite ----------------------------------------------------------------------------
constexpr const char* kPSBufferSuite = "Photoshop Buffer Suite for Plug-ins";
constexpr int32_t kPSBufferSuiteVersion1 = 1;

struct PSBufferSuite1 {
    // Allocates at least minimumSize and at most *requestedSize bytes; *requestedSize receives
    // the size given. Null when there is no memory.
    Ptr (*New)(uint32_t* requestedSize, uint32_t minimumSize);
    // Frees the block and clears the caller's pointer.
    void (*Dispose)(Ptr* buffer);
    uint32_t (*GetSize)(Ptr buffer);
    uint32_t (*GetSpace)();
};

// ---- channel ports ---------------------------------------------------------------------------
constexpr const char* kPSChannelPortsSuite = "Photoshop ChannelPorts Suite for Plug-ins";
constexpr int32_t kPSChannelPortsSuiteVersion2 = 2;

struct ChannelPortRecord;
using ChannelReadPort = ChannelPortRecord*;
using ChannelWritePort = ChannelPortRecord*;

struct PixelMemoryDesc {
    void* data;
    int32_t rowBits;    // bits from one row to the next
    int32_t colBits;    // bits from one column to the next
    int32_t bitOffset;  // bit of the first pixel within data
    int32_t depth;      // bits per pixel
};

struct PSScaling {
    VRect sourceRect;
    VRect destinationRect;
};

struct PSChannelPortsSuite1 {
    SPErr (*CountLevels)(ChannelReadPort port, int32_t* count);
    SPErr (*GetDepth)(ChannelReadPort port, int32_t* depth);
    SPErr (*GetDataBounds)(ChannelReadPort port, VRect* bounds);
    SPErr (*CanRead)(ChannelReadPort port, Boolean* canRead);
    SPErr (*CanWrite)(ChannelWritePort port, Boolean* canWrite);
    // Level 0 is the full-resolution image; *readRect may be narrowed to what exists.
    SPErr (*ReadPixelsFromLevel)(ChannelReadPort port, int32_t level, VRect* readRect,
                                 const PixelMemoryDesc* destination);
    SPErr (*WriteBasePixels)(ChannelWritePort port, VRect* writeRect,
                             const PixelMemoryDesc* source);
    // Reads the source rectangle scaled to the destination rectangle of the destination memory.
    SPErr (*ReadScaledPixels)(ChannelReadPort port, VRect* readRect, const PSScaling* scaling,
                              const PixelMemoryDesc* destination);
};

struct ReadChannelDesc {
    int32_t minVersion, maxVersion;
    ReadChannelDesc* next;
    ChannelReadPort port;
    VRect bounds;
    int32_t depth;
    Boolean target;  // the channel is targeted
    Boolean shown;
    ChannelWritePort writePort;
    const char* name;
};

struct ReadImageDocumentDesc {
    int32_t minVersion, maxVersion;
    int32_t imageMode;
    int32_t depth;
    VRect bounds;
    ReadChannelDesc* targetCompositeChannels;
    ReadChannelDesc* targetTransparency;
    ReadChannelDesc* targetLayerMask;
    ReadChannelDesc* mergedCompositeChannels;
    ReadChannelDesc* mergedTransparency;
    ReadChannelDesc* alphaChannels;
    ReadChannelDesc* selection;
};

// ---- pixel display -------------------------------------------------------------------------
struct PSPixelMask {
    PSPixelMask* next;
    void* maskData;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t maskDescription;  // 0: simple mask
};

struct PSPixelMap {
    int32_t version;  // 1
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    PSPixelMask* mat;    // matte (transparency) plane, or null
    PSPixelMask* masks;  // mask planes, or null
};

// Draws the source rectangle of the pixel map with its top-left at (dstRow, dstCol) of the
// device context (an HDC on Windows).
using DisplayPixelsProc = OSErr (*)(const PSPixelMap* source, const VRect* srcRect,
                                    int32_t dstRow, int32_t dstCol, void* platformContext);

// ---- colour services -----------------------------------------------------------------------
enum ColorServicesSelector : int16_t { plugIncolorServicesChooseColor = 0 };
enum ColorSpace : int16_t { plugIncolorServicesRGBSpace = 0 };

struct ColorServicesInfo {
    int32_t infoSize;  // 36: the size of this record as the module fills it in
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    Boolean resultGamutInfoValid;
    Boolean resultInGamut;
    void* reservedSourceSpaceInfo;
    void* reservedResultSpaceInfo;
    int16_t colorComponents[4];
    void* reserved;
    const uint8_t* pickerPrompt;  // length-prefixed prompt, or null
};

// Runs the colour picker on colorComponents; an error (a cancel included) means no change.
using ColorServicesProc = OSErr (*)(ColorServicesInfo* info);

// ---- scripting descriptors -------------------------------------------------------------------
using DescriptorKeyID = FourCC;
using DescriptorTypeID = FourCC;
using PIReadDescriptor = struct ReadDescriptorRecord*;
using PIWriteDescriptor = struct WriteDescriptorRecord*;
using PIDescriptorHandle = Handle;

constexpr DescriptorTypeID typeInteger = Code("long");
constexpr DescriptorTypeID typeFloat = Code("doub");
constexpr DescriptorTypeID typeChar = Code("TEXT");  // text handle or string

enum PIDialogPlayOptions : int16_t {
    plugInDialogDontDisplay = 0,
    plugInDialogDisplay = 1,
    plugInDialogSilent = 2,
};
enum PIDialogRecordOptions : int16_t {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2,
};

// Strings are length-prefixed: one length byte, then up to 255 characters.
using Str255 = uint8_t[256];

// Eighteen read procedures; the module uses the ones named after what they read.
struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;  // 0
    int16_t numReadDescriptorProcs;      // 18
    PIReadDescriptor (*openReadDescriptorProc)(PIDescriptorHandle descriptor,
                                               const DescriptorKeyID* keyArray);
    OSErr (*closeReadDescriptorProc)(PIReadDescriptor token);
    Boolean (*getKeyProc)(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type,
                          int32_t* flags);
    OSErr (*getIntegerProc)(PIReadDescriptor token, int32_t* value);
    OSErr (*getFloatProc)(PIReadDescriptor token, double* value);
    OSErr (*getUnitFloatProc)(PIReadDescriptor token, FourCC* unit, double* value);
    OSErr (*getBooleanProc)(PIReadDescriptor token, Boolean* value);
    OSErr (*getTextProc)(PIReadDescriptor token, Handle* value);
    OSErr (*getAliasProc)(PIReadDescriptor token, Handle* value);
    OSErr (*getEnumeratedProc)(PIReadDescriptor token, FourCC* value);
    OSErr (*getClassProc)(PIReadDescriptor token, FourCC* value);
    OSErr (*getSimpleReferenceProc)(PIReadDescriptor token, void* value);
    OSErr (*getObjectProc)(PIReadDescriptor token, FourCC* type, PIDescriptorHandle* value);
    OSErr (*getCountProc)(PIReadDescriptor token, uint32_t* value);
    OSErr (*getStringProc)(PIReadDescriptor token, Str255* value);
    OSErr (*getPinnedIntegerProc)(PIReadDescriptor token, int32_t min, int32_t max,
                                  int32_t* value);
    OSErr (*getPinnedFloatProc)(PIReadDescriptor token, const double* min, const double* max,
                                double* value);
    OSErr (*getPinnedUnitFloatProc)(PIReadDescriptor token, const double* min,
                                    const double* max, FourCC* unit, double* value);
};

// Sixteen write procedures.
struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;  // 0
    int16_t numWriteDescriptorProcs;      // 16
    PIWriteDescriptor (*openWriteDescriptorProc)();
    OSErr (*closeWriteDescriptorProc)(PIWriteDescriptor token, PIDescriptorHandle* newDescriptor);
    OSErr (*putIntegerProc)(PIWriteDescriptor token, DescriptorKeyID key, int32_t value);
    OSErr (*putFloatProc)(PIWriteDescriptor token, DescriptorKeyID key, const double* value);
    OSErr (*putUnitFloatProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC unit,
                              const double* value);
    OSErr (*putBooleanProc)(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);
    OSErr (*putTextProc)(PIWriteDescriptor token, DescriptorKeyID key, Handle value);
    OSErr (*putAliasProc)(PIWriteDescriptor token, DescriptorKeyID key, Handle value);
    OSErr (*putEnumeratedProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC type,
                               FourCC value);
    OSErr (*putClassProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC value);
    OSErr (*putSimpleReferenceProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                    const void* value);
    OSErr (*putObjectProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC type,
                           PIDescriptorHandle value);
    OSErr (*putCountProc)(PIWriteDescriptor token, DescriptorKeyID key, uint32_t count);
    OSErr (*putStringProc)(PIWriteDescriptor token, DescriptorKeyID key, const uint8_t* value);
    OSErr (*putScopedClassProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC value);
    OSErr (*putScopedObjectProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC type,
                                 PIDescriptorHandle* value);
};

struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;  // 0
    int16_t playInfo;                     // PIDialogPlayOptions
    int16_t recordInfo;                   // PIDialogRecordOptions
    PIDescriptorHandle descriptor;        // the descriptor to read, or the one written
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
};

// ---- the records passed to the entry point ------------------------------------------------
using TestAbortProc = Boolean (*)();
using ProgressProc = void (*)(int32_t done, int32_t total);

struct FilterRecord {
    TestAbortProc abortProc;  // true when the user has asked to stop
    ProgressProc progressProc;
    Handle parameters;  // the module's own parameter block, kept by the host between runs
    int32_t maxSpace;
    int32_t bufferSpace;
    int16_t imageMode;
    int16_t filterCase;
    HandleProcs* handleProcs;
    PropertyProcs* propertyProcs;
    SPBasicSuite* sSPBasic;
    ReadImageDocumentDesc* documentInfo;
    DisplayPixelsProc displayPixels;
    ColorServicesProc colorServices;
    PIDescriptorParameters* descriptorParameters;
    PlatformData* platformData;
    FourCC hostSig;
};

struct AboutRecord {
    PlatformData* platformData;
    SPBasicSuite* sSPBasic;
};

// The exported entry point. For selector 0, filterRecord points to an AboutRecord.
using PluginMainProc = void (*)(int16_t selector, void* filterRecord, intptr_t* data,
                                int16_t* result);
constexpr const char* kEntryPointName = "PluginMain";

// ---- the module's property list -------------------------------------------------------------
// Our binary form (resource type "PiPL", id 16000 on Windows; on other systems returned by the
// module's exported function below). Little-endian throughout:
//   int16 version (0), int32 count, then count properties, each
//     FourCC vendor ('8BIM'), FourCC key, int32 id (0), int32 length, then length data bytes
//     padded with zeros to a multiple of 4.
// Four-character codes are stored as 32-bit numbers (the first character in the top byte),
// that is byte-reversed in the file. Strings are length-prefixed (one length byte), padded.
// Keys used:
//   'kind' FourCC ('8BFM' filter)        'name' string              'catg' string
//   'vers' int32 (major << 16 | minor)   'wx86' entry point name, zero-terminated
//   'mode' uint16 bit set, bit n = ImageMode n
//   'enbl' enable condition, string      'hstm' FourCC class, FourCC event, int16 resource id
//   'fici' 7 × 4 bytes, one per filter case 1..7: data in, data out, flags1, flags2
constexpr int16_t kPropertyListResourceId = 16000;
using PropertyListProc = const uint8_t* (*)(uint32_t* size);
constexpr const char* kPropertyListProcName = "PluginPropertyList";
// The scripting terminology that the property list's 'hstm' names: resource type "aete" on
// Windows, this export elsewhere (same bytes, same signature as the property list's).
constexpr const char* kTerminologyProcName = "PluginTerminology";

}  // namespace hostapi
