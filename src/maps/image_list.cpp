/*
 * Decodes TIFF files into separate 8-bit planes and keeps the results in one linked list headed in
 * the session, with the path as key. LoadImage searches that list first, and only a miss goes on
 * to ReadTiff, which decodes to a temporary raster, splits it into planes and appends the entry
 * once it is complete, so a failed read leaves the list as it was. Maps and the style hold bare
 * pointers to entries, which is why DiscardOrphanImages checks both before it releases one.
 */
#include "maps/image_list.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/session.h"
#include "maps/map_entry.h"
#include "platform/platform.h"
#include "style/image_names.h"
#include "style/style.h"

namespace {

// Returns a reference so that callers can relink the head as well as read it. It dereferences
// gSession, so a session must exist.
ImageEntry*& ListHead() { return gSession->imageList; }

void ShowCouldNotRead(const char* path) {
    // LoadImage also reports paths longer than kMaxImagePath here; snprintf cuts the text instead
    // of overrunning the buffer.
    char text[kMaxImagePath + 64];
    snprintf(text, sizeof text, "Could not read %s!", path);
    platform::ShowErrorBox(text);
}

// Reads the whole image as 8-bit RGBA into a block of width x height pixels, bottom row
// first, and the new entry; null when either can't be had.
uint32_t* ReadRaster(TIFF* tif, const char* path, uint32_t width, uint32_t height,
                     ImageEntry** entry) {
    size_t bytes;
    // Two 16-bit sizes can still overflow a 32-bit size_t: 65535 x 65535 x 4 is 17,179,344,900
    // bytes.
    if (!CheckedProduct(width, height, 4, &bytes)) {
        AllocateBlock(SIZE_MAX);  // more than any address space: reported as out of memory
        return nullptr;
    }
    uint32_t* raster = static_cast<uint32_t*>(AllocateBlock(bytes));
    if (!raster) return nullptr;
    // Strips that libtiff can't decode (it goes on past them) stay transparent black instead
    // of showing whatever the memory held.
    memset(raster, 0, bytes);
    *entry = NewImageEntry();
    // When the entry itself is null, the release below does nothing, so one branch serves both
    // failures.
    if (!*entry || !TIFFReadRGBAImage(tif, width, height, raster, 0)) {
        ShowCouldNotRead(path);
        ReleaseImageEntry(*entry);
        *entry = nullptr;
        Dispose(raster);
        return nullptr;
    }
    return raster;
}

// Fills the entry's planes from the raster, turning it upside down. False when the plane
// block can't be had.
bool FillPlanes(ImageEntry* e, const uint32_t* raster, uint16_t extraSamples) {
    const size_t w = e->width, h = e->height, n = w * h;
    bool gray = true;
    // A single pixel with unequal components ends the scan and makes the image colour.
    for (size_t i = 0; i < n && gray; ++i)
        gray = TIFFGetR(raster[i]) == TIFFGetG(raster[i]) && TIFFGetR(raster[i]) == TIFFGetB(raster[i]);
    const bool alpha = extraSamples > 0;
    // A gray image gets kImageIntensity at once, so MakeIntensityPlane returns early and never
    // reads the green and blue planes it lacks.
    e->imageFlags = uint8_t((gray ? kImageIntensity : kImageColor) | (alpha ? kImageAlpha : 0));
    const int colorPlanes = gray ? 1 : 3;
    size_t bytes;
    if (!CheckedProduct(n, size_t(colorPlanes + (alpha ? 1 : 0)), 1, &bytes)) return false;
    e->planes = static_cast<uint8_t*>(AllocateBlock(bytes));
    if (!e->planes) return false;
    // This is an alias, not a second block; ReleaseImageEntry compares the two pointers so as not
    // to dispose it twice.
    if (gray) e->intensityPlane = e->planes;
    // AlphaPlane computes its address from the flags, sizes and planes, so all of them must be set
    // by now. Alpha starts at n for gray and at 3 * n for colour.
    uint8_t* alphaPlane = AlphaPlane(*e);
    for (size_t y = 0; y < h; ++y) {
        // With h = 3, output row 0 comes from raster row 2 and output row 2 from raster row 0.
        const uint32_t* src = raster + (h - 1 - y) * w;
        const size_t row = y * w;
        for (size_t x = 0; x < w; ++x) {
            uint32_t px = src[x];
            e->planes[row + x] = uint8_t(TIFFGetR(px));
            if (!gray) {
                e->planes[n + row + x] = uint8_t(TIFFGetG(px));
                e->planes[2 * n + row + x] = uint8_t(TIFFGetB(px));
            }
            if (alphaPlane) alphaPlane[row + x] = uint8_t(TIFFGetA(px));
        }
    }
    return true;
}

ImageEntry* ReadTiff(const char* path, bool wantIntensity) {
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif) {
        ShowCouldNotRead(path);
        return nullptr;
    }
    uint16_t extraSamples = 0;
    uint16_t* sampleInfo = nullptr;
    uint32_t width = 0, height = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraSamples, &sampleInfo);
    // The sizes must fit the entry's 16-bit fields; a file without them can't be read at all.
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
        width > 0xFFFF || height > 0xFFFF) {
        ShowCouldNotRead(path);
        TIFFClose(tif);
        return nullptr;
    }
    ImageEntry* e = nullptr;
    uint32_t* raster = ReadRaster(tif, path, width, height, &e);
    if (!raster) {
        TIFFClose(tif);
        return nullptr;
    }
    // FillPlanes takes its dimensions from the entry, so these come first. The range check above
    // keeps the casts from losing bits.
    e->width = uint16_t(width);
    e->height = uint16_t(height);
    bool ok = FillPlanes(e, raster, extraSamples);
    // The planes are copies, so the raster can go whether or not FillPlanes succeeded.
    Dispose(raster);
    TIFFClose(tif);
    if (!ok) {
        ReleaseImageEntry(e);
        return nullptr;
    }
    // If this fails, the entry is still listed without kImageIntensity, and a later LoadImage that
    // wants intensity tries again.
    if (wantIntensity) MakeIntensityPlane(e);
    snprintf(e->path, sizeof e->path, "%s", path);
    AppendImageEntry(e);
    return e;
}

}  // namespace

// Divides before multiplying, so the test itself can't overflow. A zero factor skips its division,
// and product is left untouched on failure.
bool CheckedProduct(size_t a, size_t b, size_t c, size_t* product) {
    if (b && a > SIZE_MAX / b) return false;
    size_t ab = a * b;
    if (c && ab > SIZE_MAX / c) return false;
    *product = ab * c;
    return true;
}

ImageEntry* NewImageEntry() {
    ImageEntry* e = static_cast<ImageEntry*>(AllocateBlock(sizeof(ImageEntry)));
    // Null plane pointers let ReleaseImageEntry take an entry that was only partly built.
    if (e) *e = ImageEntry{};
    return e;
}

void ReleaseImageEntry(ImageEntry* e) {
    if (!e) return;
    if (e->intensityPlane != e->planes) Dispose(e->intensityPlane);
    Dispose(e->planes);
    Dispose(e);
}

void AppendImageEntry(ImageEntry* entry) {
    entry->next = nullptr;
    ImageEntry** link = &ListHead();
    while (*link) link = &(*link)->next;
    *link = entry;
}

ImageEntry* FindImage(const char* path) {
    if (!gSession) return nullptr;
    for (ImageEntry* e = ListHead(); e; e = e->next)
        if (SamePathIgnoringCase(e->path, path)) return e;
    return nullptr;
}

ImageEntry* LoadImage(const char* path, bool wantIntensity) {
    if (!gSession || !path || !*path) return nullptr;
    if (ImageEntry* e = FindImage(path)) {
        if (wantIntensity) MakeIntensityPlane(e);
        return e;
    }
    // A longer path would be cut in the entry and no longer find it again.
    if (strlen(path) > kMaxImagePath) {
        ShowCouldNotRead(path);
        return nullptr;
    }
    return ReadTiff(path, wantIntensity);
}

// Takes the largest component of each pixel, so (10, 200, 30) gives 200. The pointer and flag are
// set only after the allocation succeeds, which leaves the entry unchanged on failure.
bool MakeIntensityPlane(ImageEntry* e) {
    if (e->imageFlags & kImageIntensity) return true;
    const size_t n = PlaneSize(*e);
    uint8_t* plane = AllocateArray<uint8_t>(n);
    if (!plane) return false;
    const uint8_t *r = e->planes, *g = r + n, *b = g + n;
    for (size_t i = 0; i < n; ++i) {
        uint8_t m = r[i] > g[i] ? r[i] : g[i];
        plane[i] = m > b[i] ? m : b[i];
    }
    e->intensityPlane = plane;
    e->imageFlags |= kImageIntensity;
    return true;
}

// Without a style nothing counts as used, so every entry is released. After a removal link stays
// where it is, because it already leads to the following entry.
void DiscardOrphanImages() {
    if (!gSession) return;
    StyleParameters* style = Style();
    ImageEntry** link = &ListHead();
    while (ImageEntry* e = *link) {
        bool used = style && style->reflectionImage == e;
        for (MapEntry* m = style ? style->maps : nullptr; m && !used; m = m->next)
            used = m->image == e;
        if (used) {
            link = &e->next;
        } else {
            *link = e->next;
            ReleaseImageEntry(e);
        }
    }
}

void ReleaseImageList() {
    if (!gSession) return;
    ImageEntry* e = ListHead();
    while (e) {
        // The link must be read before the entry holding it is released.
        ImageEntry* next = e->next;
        ReleaseImageEntry(e);
        e = next;
    }
    ListHead() = nullptr;
}
