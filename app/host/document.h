// The host's document: the target layer (colour channels, transparency, layer mask), alpha
// channels, a selection, the merged image, and the document's paths. It describes itself to
// the module as the filter record's documentInfo, with a read and a write port per channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/hostapi.h"

namespace qbhost {
struct Channel;
}

struct hostapi::ChannelPortRecord {
    uint32_t magic;
    qbhost::Channel* channel;
};

namespace qbhost {

struct Channel {
    std::string name;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // 8-bit, rows top to bottom (none while it shows another's)
    bool targeted = true;
    bool canRead = true;
    bool canWrite = true;
    hostapi::ChannelPortRecord port{};
    hostapi::ReadChannelDesc desc{};
    // A merged channel shows its layer channel's pixels, and keeps its own copy only of the
    // rows that channel has changed since (WillChange): a run that never reads the merged
    // image pays for no copy of it, and one that does, only for the rows it wrote.
    Channel* shows = nullptr;    // the channel whose pixels this one shows, or none
    Channel* shownBy = nullptr;  // the channel that shows this one's, or none
    std::unique_ptr<uint8_t[]> keptRows;  // the rows kept, where keptRow says (untouched elsewhere)
    std::vector<bool> keptRow;

    // Row y as it reads.
    const uint8_t* Row(int32_t y) const {
        const size_t at = size_t(y) * size_t(width);
        if (!shows) return pixels.data() + at;
        return keptRow[size_t(y)] ? keptRows.get() + at : shows->Row(y);
    }
    uint8_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
    // Row y of a channel with pixels of its own, to write once WillChange has been told.
    uint8_t* OwnRow(int32_t y) { return pixels.data() + size_t(y) * size_t(width); }
    // For writing one pixel (the host's own set-up and tests).
    uint8_t& At(int32_t x, int32_t y) {
        WillChange(y, y + 1);
        return OwnRow(y)[x];
    }
    // Every pixel as it reads, row after row.
    std::vector<uint8_t> Pixels() const;
    // Before rows [top, bottom) of this channel change: the channel showing it keeps them as
    // they were. Throws std::bad_alloc when there is no memory for that.
    void WillChange(int32_t top, int32_t bottom);
    // Stops showing another channel's pixels (keeping none of them).
    void StopShowing();
    // Stops showing another channel's pixels with a copy of every pixel as it reads.
    void TakeOwnPixels();
    // Shows c's pixels from now on (c no longer shown by another).
    void Show(Channel& c);
};

enum class Transparency { None, Editable, Locked };

// Every document is 72 pixels per inch, as 16.16.
constexpr hostapi::Fixed kResolution = 72 << 16;

class Document {
public:
    // A document of the given size and mode (RGB, grayscale or duotone) whose layer is filled
    // with value; no transparency, mask, alpha channels or selection.
    Document(int32_t width, int32_t height, int16_t mode = hostapi::plugInModeRGBColor, uint8_t fill = 255);
    // The same, with the layer's colour channels taking over the given pixels (one plane per
    // channel of the mode, width × height bytes each) instead of a fill.
    Document(int32_t width, int32_t height, int16_t mode, std::vector<std::vector<uint8_t>> layerPixels);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int16_t mode() const { return mode_; }

    std::vector<Channel*> layer() const { return Pointers(layer_); }  // colour channels
    Channel* transparency() const { return transparency_.get(); }
    Channel* layerMask() const { return layerMask_.get(); }
    std::vector<Channel*> alphas() const { return Pointers(alphas_); }
    Channel* selection() const { return selection_.get(); }
    std::vector<Channel*> merged() const { return RefreshMerged(), Pointers(merged_); }
    Channel* mergedTransparency() const { return RefreshMerged(), mergedTransparency_.get(); }

    // Layer set-up. Transparency starts fully opaque (255) unless given.
    Channel* SetTransparency(Transparency t, uint8_t fill = 255);
    // The same with the transparency's pixels given (width × height bytes; not with None).
    Channel* SetTransparency(Transparency t, std::vector<uint8_t> pixels);
    Transparency transparencyMode() const { return transparencyMode_; }
    Channel* AddLayerMask(uint8_t fill = 255);
    Channel* AddAlpha(const std::string& name, uint8_t fill = 0, bool targeted = false);
    Channel* SetSelection(uint8_t fill = 255);
    void RemoveSelection();

    // The merged image follows the layer (one layer: its colour and transparency): from here
    // on it is the layer as it is when the merged channels are next looked at (Describe,
    // merged(), mergedTransparency()), so that set-up steps don't copy the layer each time.
    void UpdateMerged();
    // A merged image of its own, for a host whose document has more than this one layer: the
    // colour planes of the mode and the merged transparency (empty: none), width × height bytes
    // each. From here on the merged image no longer follows the layer.
    void SetMerged(std::vector<std::vector<uint8_t>> colour, std::vector<uint8_t> transparency);

    // Paths: each is a stream of 26-byte records. targetPath -1 means none.
    std::vector<std::vector<uint8_t>>& paths() { return paths_; }
    int32_t targetPath = 0;

    // The filter case the host reports for this layer and selection.
    int16_t FilterCase() const;

    // Builds the channel lists; valid until the document changes.
    hostapi::ReadImageDocumentDesc* Describe();

    // The port belongs to a live channel of some document.
    static Channel* ChannelOfPort(hostapi::ChannelPortRecord* port);

private:
    static std::vector<Channel*> Pointers(const std::vector<std::unique_ptr<Channel>>& v);
    std::unique_ptr<Channel> NewChannel(const std::string& name, uint8_t fill);
    std::unique_ptr<Channel> NewChannel(const std::string& name, std::vector<uint8_t> pixels);
    // A channel of the document's size with no pixels yet (one that is to show another's).
    std::unique_ptr<Channel> NewPixellessChannel(const std::string& name) const;
    // Makes the merged channels show the layer when UpdateMerged asked for it; the channels are
    // kept (and their ports with them) while the layer's shape stays the same.
    void RefreshMerged() const;
    // kind: the channel type of every channel in the list; colour channels take theirs from the mode.
    hostapi::ReadChannelDesc* Link(const std::vector<Channel*>& list, int16_t kind = -1);

    int32_t width_, height_;
    int16_t mode_;
    Transparency transparencyMode_ = Transparency::None;
    std::vector<std::unique_ptr<Channel>> layer_, alphas_;
    std::unique_ptr<Channel> transparency_, layerMask_, selection_;
    mutable std::vector<std::unique_ptr<Channel>> merged_;
    mutable std::unique_ptr<Channel> mergedTransparency_;
    mutable bool mergedStale_ = true;
    bool mergedGiven_ = false;
    std::vector<std::vector<uint8_t>> paths_;
    hostapi::ReadImageDocumentDesc desc_{};
};

}  // namespace qbhost
