// The contract between the filter module and any host that loads it, in the editor's own
// binary layout: the entry point, the filter and about records, handles, properties, the basic,
// buffer and channel-ports suites, the document's channels, descriptors, colour services and
// pixel display, and the two resources the editor reads from the module file (the property list
// and the scripting terminology). The module (src/) and the host (app/) both compile against
// this header and nothing else of each other.
//
// The editor was built against fixed layouts, so every record here has the editor's field
// order and field types; fields the module never touches are present with their real types so
// that the ones it does touch sit at the editor's offsets. On 32-bit Windows those offsets are
// pinned by a test (tests/unit/host_layout_test.cpp); elsewhere pointers are wider and the same
// definitions give that platform's layout. Every procedure uses the C calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define HOSTAPI_EXPORT extern "C" __declspec(dllexport)
#define HOSTAPI_CALL __cdecl
#else
#define HOSTAPI_EXPORT extern "C" __attribute__((visibility("default")))
#define HOSTAPI_CALL
#endif

// The editor's records are packed to 4 bytes on Windows. Elsewhere nothing outside our own
// builds reads them, and natural alignment keeps every pointer field aligned.
#if defined(_WIN32)
#pragma pack(push, 4)
#endif

namespace hostapi {

using OSErr = int16_t;
using SPErr = int32_t;
using Ptr = char*;
using Boolean = uint8_t;
using FourCC = uint32_t;
using Fixed = int32_t;  // 16.16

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

// ---- small shared records ------------------------------------------------------------------
struct Point16 {  // vertical first
    int16_t v, h;
};
struct Rect16 {
    int16_t top, left, bottom, right;
};
struct VPoint {
    int32_t v, h;
};
struct VRect {  // 32-bit rectangle; bottom and right are exclusive
    int32_t top, left, bottom, right;
};
struct RGBColor16 {
    uint16_t red, green, blue;
};
struct PlugInMonitor {
    Fixed gamma;
    Fixed redX, redY, greenX, greenY, blueX, blueY;
    Fixed whiteX, whiteY;
    Fixed ambient;
};
// Strings the host passes are length-prefixed: one length byte, then up to 255 characters.
using Str255 = uint8_t[256];

// The owner of the module's windows (an HWND on Windows); the editor gives nothing else here.
struct PlatformData {
    intptr_t hwnd;
};

// ---- handles ---------------------------------------------------------------------------------
// A movable block owned by the host. The module sees it only through these procedures.
struct HandleRecord;
using Handle = HandleRecord*;

using NewPIHandleProc = Handle(HOSTAPI_CALL*)(int32_t size);
using DisposePIHandleProc = void(HOSTAPI_CALL*)(Handle h);
using GetPIHandleSizeProc = int32_t(HOSTAPI_CALL*)(Handle h);
using SetPIHandleSizeProc = OSErr(HOSTAPI_CALL*)(Handle h, int32_t newSize);
using LockPIHandleProc = Ptr(HOSTAPI_CALL*)(Handle h, Boolean moveHigh);
using UnlockPIHandleProc = void(HOSTAPI_CALL*)(Handle h);
using RecoverSpaceProc = void(HOSTAPI_CALL*)(int32_t size);
using DisposeRegularHandlePIHandleProc = void(HOSTAPI_CALL*)(Handle h);

struct HandleProcs {
    int16_t handleProcsVersion;  // 1
    int16_t numHandleProcs;      // 8 in a current editor; the module needs the first 6
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
    RecoverSpaceProc recoverSpaceProc;
    DisposeRegularHandlePIHandleProc disposeRegularHandleProc;
};
constexpr int16_t kCurrentHandleProcsVersion = 1;
constexpr int16_t kCurrentHandleProcsCount = 8;

// ---- properties ------------------------------------------------------------------------------
constexpr FourCC kPhotoshopSignature = Code("8BIM");
constexpr FourCC propNumberOfPaths = Code("nupa");
constexpr FourCC propTargetPathIndex = Code("tgpa");
constexpr FourCC propPathContents = Code("path");

// Simple properties come back in *simpleProperty; complex ones as a new handle that the
// caller disposes with the handle procedures.
using GetPropertyProc = OSErr(HOSTAPI_CALL*)(FourCC signature, FourCC key, int32_t index,
                                             intptr_t* simpleProperty, Handle* complexProperty);
using SetPropertyProc = OSErr(HOSTAPI_CALL*)(FourCC signature, FourCC key, int32_t index,
                                             intptr_t simpleProperty, Handle complexProperty);

struct PropertyProcs {
    int16_t propertyProcsVersion;  // 1
    int16_t numPropertyProcs;      // 2
    GetPropertyProc getPropertyProc;
    SetPropertyProc setPropertyProc;
};
constexpr int16_t kCurrentPropertyProcsVersion = 1;
constexpr int16_t kCurrentPropertyProcsCount = 2;

// ---- the basic suite: acquire other suites by name and version -----------------------------
struct SPBasicSuite {
    SPErr(HOSTAPI_CALL* AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr(HOSTAPI_CALL* ReleaseSuite)(const char* name, int32_t version);
    int32_t(HOSTAPI_CALL* IsEqual)(const char* token1, const char* token2);
    SPErr(HOSTAPI_CALL* AllocateBlock)(size_t size, void** block);
    SPErr(HOSTAPI_CALL* FreeBlock)(void* block);
    SPErr(HOSTAPI_CALL* ReallocateBlock)(void* block, size_t newSize, void** newBlock);
    SPErr(HOSTAPI_CALL* Undefined)();
};

// ---- buffer suite ----------------------------------------------------------------------------
constexpr const char* kPSBufferSuite = "Photoshop Buffer Suite for Plug-ins";
constexpr int32_t kPSBufferSuiteVersion1 = 1;

struct PSBufferSuite1 {
    // Allocates at least minimumSize and at most *requestedSize bytes; *requestedSize receives
    // the size given. Null when there is no memory.
    Ptr(HOSTAPI_CALL* New)(uint32_t* requestedSize, uint32_t minimumSize);
    // Frees the block and clears the caller's pointer.
    void(HOSTAPI_CALL* Dispose)(Ptr* buffer);
    uint32_t(HOSTAPI_CALL* GetSize)(Ptr buffer);
    uint32_t(HOSTAPI_CALL* GetSpace)();
};

// ---- channel ports ---------------------------------------------------------------------------
constexpr const char* kPSChannelPortsSuite = "Photoshop ChannelPorts Suite for Plug-ins";
constexpr int32_t kPSChannelPortsSuiteVersion2 = 2;

struct ChannelPortRecord;
using PIChannelPort = ChannelPortRecord*;
using ChannelReadPort = PIChannelPort;
using ChannelWritePort = PIChannelPort;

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

// Version 2 of the suite: the fifteen procedures below, in this order.
struct PSChannelPortsSuite1 {
    SPErr(HOSTAPI_CALL* CountLevels)(PIChannelPort port, int32_t* count);
    SPErr(HOSTAPI_CALL* GetDepth)(PIChannelPort port, int32_t level, int32_t* depth);
    SPErr(HOSTAPI_CALL* GetDataBounds)(PIChannelPort port, int32_t level, VRect* bounds);
    SPErr(HOSTAPI_CALL* GetWriteLimit)(PIChannelPort port, int32_t level, VRect* writeBounds);
    SPErr(HOSTAPI_CALL* GetTilingGrid)(PIChannelPort port, int32_t level, VPoint* tileOrigin,
                                       VPoint* tileSize);
    SPErr(HOSTAPI_CALL* GetSupportRect)(PIChannelPort port, int32_t level, const VRect* bounds,
                                        int32_t* supportLevel, VRect* supportBounds);
    SPErr(HOSTAPI_CALL* GetDependentRect)(PIChannelPort port, int32_t sourceLevel,
                                          const VRect* sourceBounds, int32_t dependentLevel,
                                          VRect* dependentBounds);
    SPErr(HOSTAPI_CALL* CanRead)(PIChannelPort port, Boolean* canRead);
    SPErr(HOSTAPI_CALL* CanWrite)(PIChannelPort port, Boolean* canWrite);
    // Level 0 is the full-resolution image; *bounds may be narrowed to what was read.
    SPErr(HOSTAPI_CALL* ReadPixelsFromLevel)(PIChannelPort port, int32_t level, VRect* bounds,
                                             const PixelMemoryDesc* destination);
    SPErr(HOSTAPI_CALL* WritePixelsToBaseLevel)(PIChannelPort port, VRect* bounds,
                                                const PixelMemoryDesc* source);
    // Reads the source rectangle scaled to the destination rectangle of the destination memory.
    SPErr(HOSTAPI_CALL* ReadScaledPixels)(PIChannelPort port, VRect* readRect,
                                          const PSScaling* scaling,
                                          const PixelMemoryDesc* destination);
    SPErr(HOSTAPI_CALL* FindSourceForScaledRead)(PIChannelPort port, const VRect* readRect,
                                                 const PSScaling* scaling, int32_t dstDepth,
                                                 int32_t* sourceLevel, VRect* sourceRect,
                                                 VRect* sourceScalingBounds);
    SPErr(HOSTAPI_CALL* New)(PIChannelPort* port, const VRect* rect, int32_t depth,
                             Boolean globalScope);
    SPErr(HOSTAPI_CALL* Dispose)(PIChannelPort* port);
};

// Channel types of ReadChannelDesc::channelType.
enum ChannelType : int16_t {
    ctUnspecified = 0,
    ctRed = 1,
    ctGreen = 2,
    ctBlue = 3,
    ctBlack = 7,
    ctDuotone = 11,
    ctTransparency = 16,
    ctLayerMask = 17,
    ctSelectionMask = 19,
};

// One channel of the document. Version 0 ends at name; version 1 adds the write port.
struct ReadChannelDesc {
    int32_t minVersion, maxVersion;
    ReadChannelDesc* next;
    PIChannelPort port;
    VRect bounds;
    int32_t depth;
    VPoint tileSize;
    VPoint tileOrigin;
    Boolean target;  // the channel is targeted
    Boolean shown;
    int16_t channelType;
    void* contextInfo;
    const char* name;
    PIChannelPort writePort;  // version 1
    uint32_t alphaID;         // version 2
};
constexpr int32_t kCurrentMinVersReadChannelDesc = 0;
constexpr int32_t kCurrentMaxVersReadChannelDesc = 2;

using LookUpTable = uint8_t[256];

struct ReadImageDocumentDesc {
    int32_t minVersion, maxVersion;
    int32_t imageMode;
    int32_t depth;
    VRect bounds;
    Fixed hResolution, vResolution;
    LookUpTable redLUT, greenLUT, blueLUT;
    ReadChannelDesc* targetCompositeChannels;
    ReadChannelDesc* targetTransparency;
    ReadChannelDesc* targetLayerMask;
    ReadChannelDesc* mergedCompositeChannels;
    ReadChannelDesc* mergedTransparency;
    ReadChannelDesc* alphaChannels;
    ReadChannelDesc* selection;
    void* fileSpec;  // version 1
};
constexpr int32_t kCurrentMinVersReadImageDocDesc = 0;
constexpr int32_t kCurrentMaxVersReadImageDocDesc = 1;

// ---- pixel display -------------------------------------------------------------------------
struct PSPixelMask {
    PSPixelMask* next;
    void* maskData;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t maskDescription;  // 0: simple mask
};

struct PSPixelMap {
    int32_t version;  // 1: up to maskPhaseCol
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    PSPixelMask* mat;    // version 1: matte (transparency) plane, or null
    PSPixelMask* masks;  // mask planes, or null
    int32_t maskPhaseRow;
    int32_t maskPhaseCol;
    void* pixelOverlays;  // version 2
    uint32_t colorManagementOptions;
};

// Draws the source rectangle of the pixel map with its top-left at (dstRow, dstCol) of the
// device context (an HDC on Windows).
using DisplayPixelsProc = OSErr(HOSTAPI_CALL*)(const PSPixelMap* source, const VRect* srcRect,
                                               int32_t dstRow, int32_t dstCol,
                                               void* platformContext);

// ---- colour services -----------------------------------------------------------------------
enum ColorServicesSelector : int16_t { plugIncolorServicesChooseColor = 0 };
enum ColorSpace : int16_t { plugIncolorServicesRGBSpace = 0 };

struct ColorServicesInfo {
    int32_t infoSize;  // the size of this record, as the module fills it in
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    Boolean resultGamutInfoValid;
    Boolean resultInGamut;
    void* reservedSourceSpaceInfo;  // null
    void* reservedResultSpaceInfo;  // null
    int16_t colorComponents[4];
    void* reserved;               // null
    const uint8_t* pickerPrompt;  // for choosing: a length-prefixed prompt, or null
};

// Runs the colour picker on colorComponents; an error (a cancel included) means no change.
using ColorServicesProc = OSErr(HOSTAPI_CALL*)(ColorServicesInfo* info);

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

// Eighteen read procedures; the module uses the ones named after what they read.
struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;  // 0
    int16_t numReadDescriptorProcs;      // 18
    PIReadDescriptor(HOSTAPI_CALL* openReadDescriptorProc)(PIDescriptorHandle descriptor,
                                                           const DescriptorKeyID* keyArray);
    OSErr(HOSTAPI_CALL* closeReadDescriptorProc)(PIReadDescriptor token);
    Boolean(HOSTAPI_CALL* getKeyProc)(PIReadDescriptor token, DescriptorKeyID* key,
                                      DescriptorTypeID* type, int32_t* flags);
    OSErr(HOSTAPI_CALL* getIntegerProc)(PIReadDescriptor token, int32_t* value);
    OSErr(HOSTAPI_CALL* getFloatProc)(PIReadDescriptor token, double* value);
    OSErr(HOSTAPI_CALL* getUnitFloatProc)(PIReadDescriptor token, FourCC* unit, double* value);
    OSErr(HOSTAPI_CALL* getBooleanProc)(PIReadDescriptor token, Boolean* value);
    OSErr(HOSTAPI_CALL* getTextProc)(PIReadDescriptor token, Handle* value);
    OSErr(HOSTAPI_CALL* getAliasProc)(PIReadDescriptor token, Handle* value);
    OSErr(HOSTAPI_CALL* getEnumeratedProc)(PIReadDescriptor token, FourCC* value);
    OSErr(HOSTAPI_CALL* getClassProc)(PIReadDescriptor token, FourCC* value);
    OSErr(HOSTAPI_CALL* getSimpleReferenceProc)(PIReadDescriptor token, void* value);
    OSErr(HOSTAPI_CALL* getObjectProc)(PIReadDescriptor token, FourCC* type,
                                       PIDescriptorHandle* value);
    OSErr(HOSTAPI_CALL* getCountProc)(PIReadDescriptor token, uint32_t* value);
    OSErr(HOSTAPI_CALL* getStringProc)(PIReadDescriptor token, Str255* value);
    OSErr(HOSTAPI_CALL* getPinnedIntegerProc)(PIReadDescriptor token, int32_t min, int32_t max,
                                              int32_t* value);
    OSErr(HOSTAPI_CALL* getPinnedFloatProc)(PIReadDescriptor token, const double* min,
                                            const double* max, double* value);
    OSErr(HOSTAPI_CALL* getPinnedUnitFloatProc)(PIReadDescriptor token, const double* min,
                                                const double* max, FourCC* unit, double* value);
};

// Sixteen write procedures.
struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;  // 0
    int16_t numWriteDescriptorProcs;      // 16
    PIWriteDescriptor(HOSTAPI_CALL* openWriteDescriptorProc)();
    OSErr(HOSTAPI_CALL* closeWriteDescriptorProc)(PIWriteDescriptor token,
                                                  PIDescriptorHandle* newDescriptor);
    OSErr(HOSTAPI_CALL* putIntegerProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                        int32_t value);
    OSErr(HOSTAPI_CALL* putFloatProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                      const double* value);
    OSErr(HOSTAPI_CALL* putUnitFloatProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                          FourCC unit, const double* value);
    OSErr(HOSTAPI_CALL* putBooleanProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                        Boolean value);
    OSErr(HOSTAPI_CALL* putTextProc)(PIWriteDescriptor token, DescriptorKeyID key, Handle value);
    OSErr(HOSTAPI_CALL* putAliasProc)(PIWriteDescriptor token, DescriptorKeyID key, Handle value);
    OSErr(HOSTAPI_CALL* putEnumeratedProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                           FourCC type, FourCC value);
    OSErr(HOSTAPI_CALL* putClassProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC value);
    OSErr(HOSTAPI_CALL* putSimpleReferenceProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                                const void* value);
    OSErr(HOSTAPI_CALL* putObjectProc)(PIWriteDescriptor token, DescriptorKeyID key, FourCC type,
                                       PIDescriptorHandle value);
    OSErr(HOSTAPI_CALL* putCountProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                      uint32_t count);
    OSErr(HOSTAPI_CALL* putStringProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                       const uint8_t* value);
    OSErr(HOSTAPI_CALL* putScopedClassProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                            FourCC value);
    OSErr(HOSTAPI_CALL* putScopedObjectProc)(PIWriteDescriptor token, DescriptorKeyID key,
                                             FourCC type, PIDescriptorHandle* value);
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
using TestAbortProc = Boolean(HOSTAPI_CALL*)();
using ProgressProc = void(HOSTAPI_CALL*)(int32_t done, int32_t total);
using HostProc = void(HOSTAPI_CALL*)(int16_t selector, intptr_t* data);
using ProcessEventProc = void(HOSTAPI_CALL*)(void* event);
using AdvanceStateProc = OSErr(HOSTAPI_CALL*)();

// The filter record as the editor fills it. The module reads abortProc, progressProc,
// parameters, maxSpace, bufferSpace, platformData, displayPixels, handleProcs, filterCase,
// colorServices, propertyProcs, descriptorParameters, documentInfo and sSPBasic; it writes
// maxSpace and bufferSpace. Everything else is here for its size.
struct FilterRecord {
    int32_t serialNumber;
    TestAbortProc abortProc;  // true when the user has asked to stop
    ProgressProc progressProc;
    Handle parameters;  // the module's own parameter block, kept by the host between runs
    Point16 imageSize;
    int16_t planes;
    Rect16 filterRect;
    RGBColor16 background;
    RGBColor16 foreground;
    int32_t maxSpace;
    int32_t bufferSpace;
    Rect16 inRect;
    int16_t inLoPlane, inHiPlane;
    Rect16 outRect;
    int16_t outLoPlane, outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect16 maskRect;
    void* maskData;
    int32_t maskRowBytes;
    uint8_t backColor[4];
    uint8_t foreColor[4];
    FourCC hostSig;
    HostProc hostProc;
    int16_t imageMode;
    Fixed imageHRes, imageVRes;
    Point16 floatCoord;
    Point16 wholeSize;
    PlugInMonitor monitor;
    PlatformData* platformData;
    void* bufferProcs;
    void* resourceProcs;
    ProcessEventProc processEvent;
    DisplayPixelsProc displayPixels;
    HandleProcs* handleProcs;
    // 3.0
    Boolean supportsDummyChannels;
    Boolean supportsAlternateLayouts;
    int16_t wantLayout;
    int16_t filterCase;
    int16_t dummyPlaneValue;
    void* premiereHook;
    AdvanceStateProc advanceState;
    Boolean supportsAbsolute;
    Boolean wantsAbsolute;
    GetPropertyProc getPropertyObsolete;
    Boolean cannotUndo;
    Boolean supportsPadding;
    int16_t inputPadding, outputPadding, maskPadding;
    char samplingSupport;
    char reservedByte;
    Fixed inputRate, maskRate;
    ColorServicesProc colorServices;
    int16_t inLayerPlanes, inTransparencyMask, inLayerMasks, inInvertedLayerMasks,
        inNonLayerPlanes;
    int16_t outLayerPlanes, outTransparencyMask, outLayerMasks, outInvertedLayerMasks,
        outNonLayerPlanes;
    int16_t absLayerPlanes, absTransparencyMask, absLayerMasks, absInvertedLayerMasks,
        absNonLayerPlanes;
    int16_t inPreDummyPlanes, inPostDummyPlanes, outPreDummyPlanes, outPostDummyPlanes;
    int32_t inColumnBytes, inPlaneBytes, outColumnBytes, outPlaneBytes;
    // 3.0.4
    void* imageServicesProcs;
    PropertyProcs* propertyProcs;
    int16_t inTileHeight, inTileWidth;
    Point16 inTileOrigin;
    int16_t absTileHeight, absTileWidth;
    Point16 absTileOrigin;
    int16_t outTileHeight, outTileWidth;
    Point16 outTileOrigin;
    int16_t maskTileHeight, maskTileWidth;
    Point16 maskTileOrigin;
    // 4.0
    PIDescriptorParameters* descriptorParameters;
    Str255* errorString;
    void* channelPortProcs;
    ReadImageDocumentDesc* documentInfo;
    // 5.0
    SPBasicSuite* sSPBasic;
    void* plugInRef;
    int32_t depth;
    // 6.0 and later
    Handle iCCprofileData;
    int32_t iCCprofileSize;
    int32_t canUseICCProfiles;
    int32_t hasImageScrap;
    void* bigDocumentData;
    void* input3DScene;
    void* output3DScene;
    Boolean createNewLayer;
    Handle iCCWorkingProfileData;
    int32_t iCCWorkingProfileSize;
    int64_t bufferSpace64;
    int64_t maxSpace64;
    Boolean allowOverrangeColors;
    char reserved[45];
};

struct AboutRecord {
    PlatformData* platformData;
    SPBasicSuite* sSPBasic;
    void* plugInRef;
    char reserved[244];
};

// The exported entry point. For selector 0, filterRecord points to an AboutRecord.
using PluginMainProc = void(HOSTAPI_CALL*)(int16_t selector, void* filterRecord, intptr_t* data,
                                           int16_t* result);
constexpr const char* kEntryPointName = "PluginMain";

// ---- the module's property list -------------------------------------------------------------
// Resource type "PiPL", id 16000 on Windows; on other systems the same bytes come from the
// module's exported function below. Every number is little-endian, so a four-character code
// (a number with its first character in the top byte) reads byte-reversed in the file:
//   int16 1, int32 version 0, int32 property count, then at byte 10 the properties, each
//     FourCC vendor ('8BIM'), FourCC key, int32 id (0), int32 length, then length data bytes;
//     the length includes the data's zero padding to a multiple of 4, so the next property
//     starts 16 + length bytes after this one.
// Keys used (strings are either length-prefixed or zero-terminated, as noted):
//   'kind' FourCC ('8BFM' filter)        'name' length-prefixed     'catg' length-prefixed
//   'vers' int32 (major << 16 | minor)   'wx86' entry point, zero-terminated
//   'mode' two bytes of mode flags, most significant bit first: byte 0 bit 7 Bitmap, 6 Gray,
//          5 Indexed, 4 RGB, 3 CMYK, 2 HSL, 1 HSB, 0 Multichannel; byte 1 bit 7 Duotone, 6 Lab
//   'enbl' enable condition, zero-terminated
//   'hstm' int32 version 0, FourCC class, FourCC event, int16 terminology resource id,
//          zero-terminated scope string (empty: the terminology resource describes the event)
//   'fici' 7 × 4 bytes, one per filter case 1..7: data in, data out, flags1, flags2
constexpr uint16_t kPropertyListHeader = 1;
constexpr uint32_t kPropertyListVersion = 0;
constexpr int16_t kPropertyListResourceId = 16000;
// flags1 of a filter case: the module's own output replaces the destination (the host need not
// copy the source there first), blank layers are fine, layer masks are filtered, and pixels
// outside the selection may be written.
constexpr uint8_t kFilterCaseDontCopyToDestination = 1 << 0;
constexpr uint8_t kFilterCaseWorksWithBlankData = 1 << 1;
constexpr uint8_t kFilterCaseFiltersLayerMask = 1 << 2;
constexpr uint8_t kFilterCaseWritesOutsideSelection = 1 << 3;
constexpr uint8_t kFilterDataStraight = 1;  // data in / data out: the pixels as they are
// Mode flags of the 'mode' property as one big-endian 16-bit word.
constexpr uint16_t ModeFlag(ImageMode m) { return uint16_t(0x8000u >> unsigned(m)); }

using PropertyListProc = const uint8_t*(HOSTAPI_CALL*)(uint32_t* size);
constexpr const char* kPropertyListProcName = "PluginPropertyList";
// The scripting terminology that the property list's 'hstm' names: resource type "aete" on
// Windows, this export elsewhere (same bytes, same signature as the property list's).
constexpr const char* kTerminologyProcName = "PluginTerminology";

// Native builds only, not part of the editor's interface: a host without a window system may
// take the module's messages (kind 0 information, 1 stop, 2 exclamation) instead of their
// going to standard error. The Windows module shows message boxes and exports no such thing.
using MessageSinkProc = void(HOSTAPI_CALL*)(const char* caption, const char* text, int32_t kind);
using SetMessageSinkProc = void(HOSTAPI_CALL*)(MessageSinkProc sink);
constexpr const char* kSetMessageSinkProcName = "QuillbendSetMessageSink";

}  // namespace hostapi

#if defined(_WIN32)
#pragma pack(pop)
#endif
