/*
 * Reads the target layer's pixels under the render rectangle into a planar image and keeps it in
 * the session's image list under a fixed name. A request first looks for an entry of that name and
 * returns it if its size still fits. Otherwise the channels go into a temporary buffer, are spread
 * over the entry's three colour planes, and the entry joins the list only once all reads have
 * succeeded. A failed request therefore leaves the old entry and its users as they were.
 */
#include "maps/background_image.h"

#include <cstring>

#include "core/channels.h"
#include "core/memory.h"
#include "core/session.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "style/style.h"

using namespace hostapi;

namespace {

// Puts the new entry where the old one was and moves every user of the old one over.
void Replace(ImageEntry* old, ImageEntry* entry) {
    // Walks the links rather than the entries, so an old entry at the head of the list is handled
    // like one in the middle.
    for (ImageEntry** link = &gSession->imageList; *link; link = &(*link)->next) {
        if (*link == old) {
            // The new entry must take over the rest of the list before the link points to it, or
            // the entries behind the old one would be lost.
            entry->next = old->next;
            *link = entry;
            break;
        }
    }
    if (StyleParameters* style = Style()) {
        for (MapEntry* m = style->maps; m; m = m->next)
            if (m->image == old) m->image = entry;
        if (style->reflectionImage == old) style->reflectionImage = entry;
    }
    // Comes last: until the maps and the reflection have been moved, they still point to the old
    // entry.
    ReleaseImageEntry(old);
}

}  // namespace

ImageEntry* BackgroundImage() {
    if (!gSession) return nullptr;
    const int32_t top = gSession->renderRect[0], left = gSession->renderRect[1];
    const int32_t height = gSession->renderRect[2], width = gSession->renderRect[3];
    ImageEntry* old = FindImage(kBackgroundImageName);
    if (old && old->width == width && old->height == height) return old;

    FilterRecord* fr = gSession->filterRecord;
    const ReadImageDocumentDesc* doc = fr ? fr->documentInfo : nullptr;
    const ReadChannelDesc* first = doc ? doc->targetCompositeChannels : nullptr;
    if (!first) return nullptr;
    // The rectangle holds a position and a size, the area holds edges: 10, 20, 100, 200 gives top
    // 10, left 20, bottom 110, right 220. Layer bounds of 0, 50, 80, 300 then cut it to 10, 50,
    // 80, 220, so w is 170 and h is 70.
    VRect area{top, left, top + height, left + width};
    if (area.top < first->bounds.top) area.top = first->bounds.top;
    if (area.left < first->bounds.left) area.left = first->bounds.left;
    if (area.bottom > first->bounds.bottom) area.bottom = first->bounds.bottom;
    if (area.right > first->bounds.right) area.right = first->bounds.right;
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    // An empty image would have no texel to sample.
    const int32_t slices = gSession->targetColorPlaneCount;
    if (w <= 0 || h <= 0 || slices <= 0) return nullptr;

    const size_t n = size_t(w) * size_t(h);
    const bool alpha = doc->targetTransparency != nullptr;
    size_t bufferBytes, planeBytes;
    if (!CheckedProduct(n, size_t(slices), 1, &bufferBytes) ||
        !CheckedProduct(n, alpha ? 4 : 3, 1, &planeBytes))
        return nullptr;
    uint8_t* buffer = static_cast<uint8_t*>(AllocateBlock(bufferBytes));
    ImageEntry* entry = buffer ? NewImageEntry() : nullptr;
    if (entry) entry->planes = static_cast<uint8_t*>(AllocateBlock(planeBytes));
    if (!entry || !entry->planes) {
        ReleaseImageEntry(entry);
        Dispose(buffer);
        return nullptr;
    }
    // A port that can't be read leaves its plane black rather than uninitialised.
    memset(buffer, 0, bufferBytes);
    memset(entry->planes, 0, planeBytes);
    strcpy(entry->path, kBackgroundImageName);
    entry->width = uint16_t(w);
    entry->height = uint16_t(h);
    entry->imageFlags = uint8_t(kImageColor | (alpha ? kImageAlpha : 0));

    // One slice per target colour plane; a list with more channels than planes reads no
    // further than the buffer holds.
    int32_t slice = 0;
    for (const ReadChannelDesc* c = first; c && slice < slices && !Failed(); c = c->next, ++slice)
        ReadChannelPixels(c, buffer + size_t(slice) * n, area);
    // With three slices each plane gets its own. With any other count the first slice fills all
    // three planes, which gives a grey image and never reads past a buffer of one or two slices.
    for (int plane = 0; plane < 3; ++plane)
        memcpy(entry->planes + size_t(plane) * n, buffer + (slices == 3 ? size_t(plane) * n : 0), n);
    Dispose(buffer);
    // Transparency skips the buffer and goes straight into the entry's fourth plane, which was
    // allocated only if alpha is set.
    if (alpha && !Failed()) ReadChannelPixels(doc->targetTransparency, AlphaPlane(*entry), area);
    // A half-read image is no image.
    if (Failed()) {
        ReleaseImageEntry(entry);
        return nullptr;
    }
    if (old)
        Replace(old, entry);
    else
        AppendImageEntry(entry);
    return entry;
}
