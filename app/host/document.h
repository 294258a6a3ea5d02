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
    std::vector<uint8_t> pixels;  // 8-bit, rows top to bottom
    bool targeted = true;
    bool canRead = true;
    bool canWrite = true;
    hostapi::ChannelPortRecord port{};
    hostapi::ReadChannelDesc desc{};

    uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

enum class Transparency { None, Editable, Locked };

class Document {
public:
    // A document of the given size and mode (RGB, grayscale or duotone) whose layer is filled
    // with value; no transparency, mask, alpha channels or selection.
    Document(int32_t width, int32_t height, int16_t mode = hostapi::plugInModeRGBColor, uint8_t fill = 255);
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
    std::vector<Channel*> merged() const { return Pointers(merged_); }
    Channel* mergedTransparency() const { return mergedTransparency_.get(); }

    // Layer set-up. Transparency starts fully opaque (255) unless given.
    Channel* SetTransparency(Transparency t, uint8_t fill = 255);
    Transparency transparencyMode() const { return transparencyMode_; }
    Channel* AddLayerMask(uint8_t fill = 255);
    Channel* AddAlpha(const std::string& name, uint8_t fill = 0, bool targeted = false);
    Channel* SetSelection(uint8_t fill = 255);
    void RemoveSelection();

    // The merged image follows the layer (one layer: its colour and transparency).
    void UpdateMerged();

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
    hostapi::ReadChannelDesc* Link(const std::vector<Channel*>& list);

    int32_t width_, height_;
    int16_t mode_;
    Transparency transparencyMode_ = Transparency::None;
    std::vector<std::unique_ptr<Channel>> layer_, alphas_, merged_;
    std::unique_ptr<Channel> transparency_, layerMask_, selection_, mergedTransparency_;
    std::vector<std::vector<uint8_t>> paths_;
    hostapi::ReadImageDocumentDesc desc_{};
};

}  // namespace qbhost
