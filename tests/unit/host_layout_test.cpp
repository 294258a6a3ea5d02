// The host records as the editor lays them out on 32-bit Windows: every field the module reads
// or writes, and the fields around them, at the editor's offsets, and each record at its size.
// A 64-bit build has wider pointers; there the same fields must still come in the same order.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "hostapi/hostapi.h"

using namespace hostapi;

namespace {

// One field of one record. `offset` is what this build's compiler gives, `offset32` the editor's
// value typed in by hand. The names group the rows by record and identify a failing field in the
// message.
struct Row {
    std::string record, field;
    size_t offset, offset32;
};

// The name in the message and the measured offset come from the same macro arguments, so they
// cannot drift apart, and a field that is renamed or removed from the record stops the build here.
#define AT(Record, field, off32) Row{#Record, #field, offsetof(Record, field), off32}

// The table is built on the first call and not changed afterwards, so pointers to its rows stay
// valid for the whole run; the order test keeps such pointers. Within a record the rows must stand
// in rising order of their 32-bit offset, so a new field goes in at its place and not at the end.
// The order of the records among themselves does not matter.
const std::vector<Row>& Rows() {
    // A field without a row is still covered by the next row that has one. Between getFloatProc at
    // 0x14 and getTextProc at 0x20 lie two unlisted procedures, and if one of them were missing,
    // getTextProc would land at 0x1C. Embedded records show in the same way: monitor starts at
    // 0x94 and takes 40 bytes, which puts platformData at 0xBC.
    static const std::vector<Row> rows = {
        AT(FilterRecord, serialNumber, 0x00),
        AT(FilterRecord, abortProc, 0x04),
        AT(FilterRecord, progressProc, 0x08),
        AT(FilterRecord, parameters, 0x0C),
        AT(FilterRecord, imageSize, 0x10),
        AT(FilterRecord, planes, 0x14),
        AT(FilterRecord, filterRect, 0x16),
        AT(FilterRecord, background, 0x1E),
        AT(FilterRecord, foreground, 0x24),
        AT(FilterRecord, maxSpace, 0x2C),
        AT(FilterRecord, bufferSpace, 0x30),
        AT(FilterRecord, inRect, 0x34),
        AT(FilterRecord, outRect, 0x40),
        AT(FilterRecord, inData, 0x4C),
        AT(FilterRecord, outData, 0x54),
        AT(FilterRecord, isFloating, 0x5C),
        AT(FilterRecord, haveMask, 0x5D),
        AT(FilterRecord, maskRect, 0x60),
        AT(FilterRecord, maskData, 0x68),
        AT(FilterRecord, backColor, 0x70),
        AT(FilterRecord, foreColor, 0x74),
        AT(FilterRecord, hostSig, 0x78),
        AT(FilterRecord, hostProc, 0x7C),
        AT(FilterRecord, imageMode, 0x80),
        AT(FilterRecord, imageHRes, 0x84),
        AT(FilterRecord, floatCoord, 0x8C),
        AT(FilterRecord, wholeSize, 0x90),
        AT(FilterRecord, monitor, 0x94),
        AT(FilterRecord, platformData, 0xBC),
        AT(FilterRecord, bufferProcs, 0xC0),
        AT(FilterRecord, resourceProcs, 0xC4),
        AT(FilterRecord, processEvent, 0xC8),
        AT(FilterRecord, displayPixels, 0xCC),
        AT(FilterRecord, handleProcs, 0xD0),
        AT(FilterRecord, supportsDummyChannels, 0xD4),
        AT(FilterRecord, wantLayout, 0xD6),
        AT(FilterRecord, filterCase, 0xD8),
        AT(FilterRecord, dummyPlaneValue, 0xDA),
        AT(FilterRecord, premiereHook, 0xDC),
        AT(FilterRecord, advanceState, 0xE0),
        AT(FilterRecord, supportsAbsolute, 0xE4),
        AT(FilterRecord, getPropertyObsolete, 0xE8),
        AT(FilterRecord, cannotUndo, 0xEC),
        AT(FilterRecord, inputPadding, 0xEE),
        AT(FilterRecord, samplingSupport, 0xF4),
        AT(FilterRecord, inputRate, 0xF8),
        AT(FilterRecord, maskRate, 0xFC),
        AT(FilterRecord, colorServices, 0x100),
        AT(FilterRecord, inLayerPlanes, 0x104),
        AT(FilterRecord, outPostDummyPlanes, 0x128),
        AT(FilterRecord, inColumnBytes, 0x12C),
        AT(FilterRecord, outPlaneBytes, 0x138),
        AT(FilterRecord, imageServicesProcs, 0x13C),
        AT(FilterRecord, propertyProcs, 0x140),
        AT(FilterRecord, inTileHeight, 0x144),
        AT(FilterRecord, maskTileOrigin, 0x160),
        AT(FilterRecord, descriptorParameters, 0x164),
        AT(FilterRecord, errorString, 0x168),
        AT(FilterRecord, channelPortProcs, 0x16C),
        AT(FilterRecord, documentInfo, 0x170),
        AT(FilterRecord, sSPBasic, 0x174),
        AT(FilterRecord, plugInRef, 0x178),
        AT(FilterRecord, depth, 0x17C),
        AT(FilterRecord, iCCprofileData, 0x180),
        AT(FilterRecord, canUseICCProfiles, 0x188),
        AT(FilterRecord, bigDocumentData, 0x190),
        AT(FilterRecord, createNewLayer, 0x19C),
        AT(FilterRecord, bufferSpace64, 0x1A8),
        AT(FilterRecord, maxSpace64, 0x1B0),
        AT(FilterRecord, reserved, 0x1B9),

        AT(AboutRecord, platformData, 0x00),
        AT(AboutRecord, sSPBasic, 0x04),
        AT(AboutRecord, plugInRef, 0x08),
        AT(AboutRecord, reserved, 0x0C),

        AT(PlatformData, hwnd, 0x00),

        AT(HandleProcs, handleProcsVersion, 0x00),
        AT(HandleProcs, numHandleProcs, 0x02),
        AT(HandleProcs, newProc, 0x04),
        AT(HandleProcs, disposeProc, 0x08),
        AT(HandleProcs, getSizeProc, 0x0C),
        AT(HandleProcs, setSizeProc, 0x10),
        AT(HandleProcs, lockProc, 0x14),
        AT(HandleProcs, unlockProc, 0x18),
        AT(HandleProcs, recoverSpaceProc, 0x1C),
        AT(HandleProcs, disposeRegularHandleProc, 0x20),

        AT(PropertyProcs, propertyProcsVersion, 0x00),
        AT(PropertyProcs, numPropertyProcs, 0x02),
        AT(PropertyProcs, getPropertyProc, 0x04),
        AT(PropertyProcs, setPropertyProc, 0x08),

        AT(SPBasicSuite, AcquireSuite, 0x00),
        AT(SPBasicSuite, ReleaseSuite, 0x04),
        AT(SPBasicSuite, IsEqual, 0x08),
        AT(SPBasicSuite, Undefined, 0x18),

        AT(PSBufferSuite1, New, 0x00),
        AT(PSBufferSuite1, Dispose, 0x04),
        AT(PSBufferSuite1, GetSize, 0x08),
        AT(PSBufferSuite1, GetSpace, 0x0C),

        AT(PSChannelPortsSuite1, CountLevels, 0x00),
        AT(PSChannelPortsSuite1, GetDepth, 0x04),
        AT(PSChannelPortsSuite1, GetDataBounds, 0x08),
        AT(PSChannelPortsSuite1, GetDependentRect, 0x18),
        AT(PSChannelPortsSuite1, CanRead, 0x1C),
        AT(PSChannelPortsSuite1, CanWrite, 0x20),
        AT(PSChannelPortsSuite1, ReadPixelsFromLevel, 0x24),
        AT(PSChannelPortsSuite1, WritePixelsToBaseLevel, 0x28),
        AT(PSChannelPortsSuite1, ReadScaledPixels, 0x2C),
        AT(PSChannelPortsSuite1, Dispose, 0x38),

        AT(PixelMemoryDesc, data, 0x00),
        AT(PixelMemoryDesc, rowBits, 0x04),
        AT(PixelMemoryDesc, colBits, 0x08),
        AT(PixelMemoryDesc, bitOffset, 0x0C),
        AT(PixelMemoryDesc, depth, 0x10),

        AT(PSScaling, sourceRect, 0x00),
        AT(PSScaling, destinationRect, 0x10),

        AT(ReadChannelDesc, minVersion, 0x00),
        AT(ReadChannelDesc, next, 0x08),
        AT(ReadChannelDesc, port, 0x0C),
        AT(ReadChannelDesc, bounds, 0x10),
        AT(ReadChannelDesc, depth, 0x20),
        AT(ReadChannelDesc, tileSize, 0x24),
        AT(ReadChannelDesc, tileOrigin, 0x2C),
        AT(ReadChannelDesc, target, 0x34),
        AT(ReadChannelDesc, shown, 0x35),
        AT(ReadChannelDesc, channelType, 0x36),
        AT(ReadChannelDesc, contextInfo, 0x38),
        AT(ReadChannelDesc, name, 0x3C),
        AT(ReadChannelDesc, writePort, 0x40),
        AT(ReadChannelDesc, alphaID, 0x44),

        AT(ReadImageDocumentDesc, minVersion, 0x00),
        AT(ReadImageDocumentDesc, imageMode, 0x08),
        AT(ReadImageDocumentDesc, depth, 0x0C),
        AT(ReadImageDocumentDesc, bounds, 0x10),
        AT(ReadImageDocumentDesc, hResolution, 0x20),
        AT(ReadImageDocumentDesc, redLUT, 0x28),
        AT(ReadImageDocumentDesc, blueLUT, 0x228),
        AT(ReadImageDocumentDesc, targetCompositeChannels, 0x328),
        AT(ReadImageDocumentDesc, targetTransparency, 0x32C),
        AT(ReadImageDocumentDesc, targetLayerMask, 0x330),
        AT(ReadImageDocumentDesc, mergedCompositeChannels, 0x334),
        AT(ReadImageDocumentDesc, mergedTransparency, 0x338),
        AT(ReadImageDocumentDesc, alphaChannels, 0x33C),
        AT(ReadImageDocumentDesc, selection, 0x340),
        AT(ReadImageDocumentDesc, fileSpec, 0x344),

        AT(PSPixelMap, version, 0x00),
        AT(PSPixelMap, bounds, 0x04),
        AT(PSPixelMap, imageMode, 0x14),
        AT(PSPixelMap, rowBytes, 0x18),
        AT(PSPixelMap, colBytes, 0x1C),
        AT(PSPixelMap, planeBytes, 0x20),
        AT(PSPixelMap, baseAddr, 0x24),
        AT(PSPixelMap, mat, 0x28),
        AT(PSPixelMap, masks, 0x2C),
        AT(PSPixelMap, maskPhaseRow, 0x30),
        AT(PSPixelMap, maskPhaseCol, 0x34),
        AT(PSPixelMap, pixelOverlays, 0x38),

        AT(PSPixelMask, next, 0x00),
        AT(PSPixelMask, maskData, 0x04),
        AT(PSPixelMask, rowBytes, 0x08),
        AT(PSPixelMask, maskDescription, 0x10),

        AT(ColorServicesInfo, infoSize, 0x00),
        AT(ColorServicesInfo, selector, 0x04),
        AT(ColorServicesInfo, sourceSpace, 0x06),
        AT(ColorServicesInfo, resultSpace, 0x08),
        AT(ColorServicesInfo, resultGamutInfoValid, 0x0A),
        AT(ColorServicesInfo, resultInGamut, 0x0B),
        AT(ColorServicesInfo, reservedSourceSpaceInfo, 0x0C),
        AT(ColorServicesInfo, reservedResultSpaceInfo, 0x10),
        AT(ColorServicesInfo, colorComponents, 0x14),
        AT(ColorServicesInfo, reserved, 0x1C),
        AT(ColorServicesInfo, pickerPrompt, 0x20),

        AT(PIDescriptorParameters, descriptorParametersVersion, 0x00),
        AT(PIDescriptorParameters, playInfo, 0x02),
        AT(PIDescriptorParameters, recordInfo, 0x04),
        AT(PIDescriptorParameters, descriptor, 0x08),
        AT(PIDescriptorParameters, writeDescriptorProcs, 0x0C),
        AT(PIDescriptorParameters, readDescriptorProcs, 0x10),

        AT(ReadDescriptorProcs, readDescriptorProcsVersion, 0x00),
        AT(ReadDescriptorProcs, numReadDescriptorProcs, 0x02),
        AT(ReadDescriptorProcs, openReadDescriptorProc, 0x04),
        AT(ReadDescriptorProcs, closeReadDescriptorProc, 0x08),
        AT(ReadDescriptorProcs, getKeyProc, 0x0C),
        AT(ReadDescriptorProcs, getIntegerProc, 0x10),
        AT(ReadDescriptorProcs, getFloatProc, 0x14),
        AT(ReadDescriptorProcs, getTextProc, 0x20),
        AT(ReadDescriptorProcs, getStringProc, 0x3C),
        AT(ReadDescriptorProcs, getPinnedIntegerProc, 0x40),
        AT(ReadDescriptorProcs, getPinnedUnitFloatProc, 0x48),

        AT(WriteDescriptorProcs, writeDescriptorProcsVersion, 0x00),
        AT(WriteDescriptorProcs, numWriteDescriptorProcs, 0x02),
        AT(WriteDescriptorProcs, openWriteDescriptorProc, 0x04),
        AT(WriteDescriptorProcs, closeWriteDescriptorProc, 0x08),
        AT(WriteDescriptorProcs, putIntegerProc, 0x0C),
        AT(WriteDescriptorProcs, putFloatProc, 0x10),
        AT(WriteDescriptorProcs, putTextProc, 0x1C),
        AT(WriteDescriptorProcs, putStringProc, 0x38),
        AT(WriteDescriptorProcs, putScopedObjectProc, 0x40),
    };
    return rows;
}

// A field added or lost behind the last listed one moves no offset in Rows(); only the size of the
// whole record shows it. As in Row, the first number is measured and the second is the editor's.
struct Size {
    std::string record;
    size_t size, size32;
};
#define SIZE(Record, size32) Size{#Record, sizeof(Record), size32}

const std::vector<Size>& Sizes() {
    // The sizes have to agree with the last rows above: HandleProcs ends with a pointer at 0x20,
    // so it takes 0x24 bytes, and WriteDescriptorProcs ends with one at 0x40, so it takes 0x44.
    // VRect, Rect16, Point16 and PlugInMonitor have no rows of their own and are checked by size
    // alone.
    static const std::vector<Size> sizes = {
        SIZE(FilterRecord, 488),          SIZE(AboutRecord, 256),
        SIZE(PlatformData, 4),            SIZE(HandleProcs, 0x24),
        SIZE(PropertyProcs, 12),          SIZE(SPBasicSuite, 28),
        SIZE(PSBufferSuite1, 16),         SIZE(PSChannelPortsSuite1, 60),
        SIZE(PixelMemoryDesc, 20),        SIZE(PSScaling, 32),
        SIZE(ReadChannelDesc, 0x48),      SIZE(ReadImageDocumentDesc, 0x348),
        SIZE(PSPixelMap, 0x40),           SIZE(PSPixelMask, 20),
        SIZE(ColorServicesInfo, 36),      SIZE(PIDescriptorParameters, 20),
        SIZE(ReadDescriptorProcs, 0x4C),  SIZE(WriteDescriptorProcs, 0x44),
        SIZE(VRect, 16),                  SIZE(Rect16, 8),
        SIZE(Point16, 4),                 SIZE(PlugInMonitor, 40),
    };
    return sizes;
}

// Tested with a plain `if` and not with the preprocessor, so both branches are compiled in every
// build and neither can go stale unnoticed.
constexpr bool kThirtyTwoBit = sizeof(void*) == 4;

}  // namespace

TEST(HostLayout, FieldsSitWhereTheEditorPutsThem) {
    // Where pointers are 4 bytes the offsets are the editor's; elsewhere the order must hold.
    std::map<std::string, const Row*> previous;
    for (const Row& r : Rows()) {
        if (kThirtyTwoBit) {
            EXPECT_EQ(r.offset, r.offset32) << r.record << "." << r.field;
        }
        // operator[] adds a null pointer the first time a record turns up, so its first row has
        // nothing to be compared with. `before` must be a reference to the map's element: with a
        // copy, the assignment at the end of the loop would be lost, the pointer would stay null
        // and the order would not be checked at all.
        const Row*& before = previous[r.record];
        if (before) {
            // This checks the table and not the records. Rows in the wrong order would also fail
            // the next expectation, and this message tells the maintainer that the table is to
            // blame.
            EXPECT_LT(before->offset32, r.offset32) << "the table is out of order at " << r.record << "." << r.field;
            // Comparing neighbours is enough, because each row lies beyond the one before it and
            // so beyond all earlier ones of its record. The comparison is strict, so two fields at
            // the same offset fail as well. With 8-byte pointers the four procedures of
            // PSBufferSuite1 move from 0, 4, 8 and 12 to 0, 8, 16 and 24, and the order still
            // holds.
            EXPECT_LT(before->offset, r.offset) << r.record << "." << r.field << " comes after " << before->field;
        }
        before = &r;
    }
}

TEST(HostLayout, RecordsHaveTheEditorsSizes) {
    for (const Size& s : Sizes()) {
        if (kThirtyTwoBit) {
            EXPECT_EQ(s.size, s.size32) << s.record;
        } else {
            // Equality has to be allowed, since a record without pointers does not grow: VRect
            // takes 16 bytes in both builds, while the four pointers of PSBufferSuite1 go from 16
            // to 32.
            EXPECT_GE(s.size, s.size32) << s.record;
        }
    }
    // Descriptors are counted in procedures: the tables hold exactly 18 and 16 of them.
    EXPECT_EQ((sizeof(ReadDescriptorProcs) - offsetof(ReadDescriptorProcs, openReadDescriptorProc)) / sizeof(void*), 18u);
    // Starting at the first procedure leaves out the version and count fields and any padding
    // after them, and dividing by the pointer size makes the result the same in both builds: (0x44
    // - 4) / 4 = 16. A procedure added to the table or dropped from it changes the count even
    // where the exact sizes are not compared.
    EXPECT_EQ((sizeof(WriteDescriptorProcs) - offsetof(WriteDescriptorProcs, openWriteDescriptorProc)) / sizeof(void*), 16u);
    // This suite starts directly with its procedures, so the whole size is divided: 60 / 4 = 15.
    EXPECT_EQ(sizeof(PSChannelPortsSuite1) / sizeof(void*), 15u);
    // Ties the constant to the record, so neither can change without the other. With the 32-bit
    // size it comes to (0x24 - 4) / 4 = 8, one for each row from newProc to
    // disposeRegularHandleProc.
    EXPECT_EQ((sizeof(HandleProcs) - offsetof(HandleProcs, newProc)) / sizeof(void*), size_t(kCurrentHandleProcsCount));
}
