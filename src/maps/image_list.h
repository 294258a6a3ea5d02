// The images of a run: texture-map images and the reflection image read from TIFF files, and
// the document's own "Background" image. Each is loaded once and shared through the list
// headed by the session's imageList.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest path an entry can hold; it is the key of the list.
constexpr size_t kMaxImagePath = 266;

constexpr uint8_t kImageColor = 0x01;      // three colour planes, else one gray plane
constexpr uint8_t kImageAlpha = 0x02;      // an alpha plane follows the colour planes
constexpr uint8_t kImageIntensity = 0x04;  // intensityPlane is present

struct ImageEntry {
    // Planes one after the other, each width x height bytes, rows top to bottom:
    // red, green, blue (colour) or gray, then alpha when present.
    uint8_t* planes;
    // Per-pixel maximum of the colour planes; for a gray image the gray plane itself.
    uint8_t* intensityPlane;
    ImageEntry* next;
    uint16_t width, height;
    uint8_t imageFlags;
    char path[kMaxImagePath + 1];
};

inline size_t PlaneSize(const ImageEntry& e) { return size_t(e.width) * e.height; }
inline int ColorPlaneCount(const ImageEntry& e) { return (e.imageFlags & kImageColor) ? 3 : 1; }
// The alpha plane, or null.
inline uint8_t* AlphaPlane(const ImageEntry& e) {
    return (e.imageFlags & kImageAlpha) ? e.planes + ColorPlaneCount(e) * PlaneSize(e) : nullptr;
}

// The entry for path (compared ignoring case), loading the TIFF file when it isn't in the
// list yet; with wantIntensity the entry also gets its intensity plane. Null when the file
// can't be read ("Could not read %s!") or memory runs out (no message).
ImageEntry* LoadImage(const char* path, bool wantIntensity);
// The entry whose path is path ignoring case, or null.
ImageEntry* FindImage(const char* path);
// Makes sure the entry has an intensity plane; false only when memory for it can't be had.
bool MakeIntensityPlane(ImageEntry* entry);
// Releases every entry that neither a map of the style nor its reflection image uses.
void DiscardOrphanImages();
// Releases every entry and empties the list.
void ReleaseImageList();

// For the units that build entries themselves (the background image).
ImageEntry* NewImageEntry();
void ReleaseImageEntry(ImageEntry* entry);
void AppendImageEntry(ImageEntry* entry);
// a x b x c in size_t; false when the product doesn't fit.
bool CheckedProduct(size_t a, size_t b, size_t c, size_t* product);
