/*
 * Holds the document's channels as 8-bit planes and lays them out as the linked descriptors a
 * module reads. Describe brings the merged channels up to date, links the channel lists and enters
 * their ports in a live set; ChannelOfPort later turns a port back into its channel only while it
 * is in that set. Unless a merged image was given, the merged channels borrow the layer's pixels,
 * so a writer must call WillChange before it changes rows. A channel about to be destroyed or
 * replaced goes through Forget first, which withdraws its port and cuts its borrowing links.
 */
#include "host/document.h"

#include <cstring>
#include <set>

using namespace hostapi;

namespace qbhost {

namespace {
constexpr uint32_t kPortMagic = 0x51425054;  // "QBPT"
// Ports enter this set in Link and leave it in Forget. It is shared by all documents, so a port
// resolves without knowing which document it belongs to.
std::set<ChannelPortRecord*>& LivePorts() {
    static std::set<ChannelPortRecord*> ports;
    return ports;
}
}  // namespace

namespace {
int LayerChannelCount(int16_t mode) { return mode == plugInModeRGBColor ? 3 : 1; }
const char* LayerChannelName(int16_t mode, int i) {
    static const char* rgb[] = {"Red", "Green", "Blue"};
    return mode == plugInModeRGBColor ? rgb[i] : mode == plugInModeDuotone ? "Duotone" : "Gray";
}
}  // namespace

Document::Document(int32_t width, int32_t height, int16_t mode, uint8_t fill)
    : width_(width), height_(height), mode_(mode) {
    for (int i = 0; i < LayerChannelCount(mode); ++i) layer_.push_back(NewChannel(LayerChannelName(mode, i), fill));
}

Document::Document(int32_t width, int32_t height, int16_t mode, std::vector<std::vector<uint8_t>> layerPixels)
    : width_(width), height_(height), mode_(mode) {
    // A plane missing from layerPixels becomes an empty vector, which NewChannel turns into zeros;
    // planes beyond the mode's channel count are ignored.
    for (int i = 0; i < LayerChannelCount(mode); ++i)
        layer_.push_back(NewChannel(LayerChannelName(mode, i),
                                    size_t(i) < layerPixels.size() ? std::move(layerPixels[size_t(i)]) : std::vector<uint8_t>{}));
}

std::unique_ptr<Channel> Document::NewChannel(const std::string& name, uint8_t fill) {
    return NewChannel(name, std::vector<uint8_t>(size_t(width_) * size_t(height_), fill));
}

// Pixels of another size than the document's are not taken: the channel is filled with 0.
std::unique_ptr<Channel> Document::NewChannel(const std::string& name, std::vector<uint8_t> pixels) {
    auto c = NewPixellessChannel(name);
    if (pixels.size() == size_t(width_) * size_t(height_)) c->pixels = std::move(pixels);
    else c->pixels.assign(size_t(width_) * size_t(height_), 0);
    return c;
}

std::unique_ptr<Channel> Document::NewPixellessChannel(const std::string& name) const {
    auto c = std::make_unique<Channel>();
    c->name = name;
    c->width = width_;
    c->height = height_;
    // The port points back at the channel by raw address, which holds because the channel stays in
    // its own heap block however the owning pointer moves.
    c->port = ChannelPortRecord{kPortMagic, c.get()};
    return c;
}

// A channel that shows another has an empty pixels vector, so its image is gathered row by row
// through Row.
std::vector<uint8_t> Channel::Pixels() const {
    if (!shows) return pixels;
    std::vector<uint8_t> out(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) memcpy(out.data() + size_t(y) * size_t(width), Row(y), size_t(width));
    return out;
}

// Called on the channel being written, before its bytes change: saves the old rows top to bottom -
// 1 in the channel that shows it. The range must already lie inside the channel, as WriteBase
// ensures by clipping. A row is saved only once, so the first content survives later writes: after
// a write to rows 2 to 4, one to rows 4 to 6 copies just 5 and 6.
void Channel::WillChange(int32_t top, int32_t bottom) {
    Channel* m = shownBy;
    if (!m || top >= bottom) return;
    const size_t w = size_t(width);
    if (!m->keptRows) m->keptRows.reset(new uint8_t[w * size_t(height)]);  // no pages touched yet
    for (int32_t y = top; y < bottom; ++y) {
        if (m->keptRow[size_t(y)]) continue;
        memcpy(m->keptRows.get() + size_t(y) * w, pixels.data() + size_t(y) * w, w);
        m->keptRow[size_t(y)] = true;
    }
}

void Channel::TakeOwnPixels() {
    if (!shows) return;
    // The copy has to come first: Pixels reads through the link and the kept rows, which the next
    // two lines drop.
    pixels = Pixels();
    keptRows.reset();
    StopShowing();
}

void Channel::StopShowing() {
    if (shows) shows->shownBy = nullptr;
    shows = nullptr;
}

// A channel shows at most one other and is shown by at most one, so older links on both sides are
// cut first. Clearing the keptRow flags makes rows saved for an earlier view count no more, while
// the keptRows block stays for reuse.
void Channel::Show(Channel& c) {
    StopShowing();
    if (c.shownBy) c.shownBy->StopShowing();
    pixels = {};
    keptRow.assign(size_t(height), false);
    shows = &c;
    c.shownBy = this;
}

// Channels are never destroyed while a module call runs, but a document can be; ports of
// destroyed channels must no longer resolve, and a channel showing a destroyed one's pixels
// keeps a copy.
static void Forget(std::unique_ptr<Channel>& c) {
    // Only detaches the channel; the caller still resets or replaces the pointer, and must do so
    // after this call, while the pixels can still be copied.
    if (!c) return;
    LivePorts().erase(&c->port);
    c->StopShowing();
    if (Channel* m = c->shownBy) m->TakeOwnPixels();
}

Document::~Document() {
    // The merged channels first, so that none copies the layer it shows.
    for (auto& c : merged_) Forget(c);
    Forget(mergedTransparency_);
    for (auto* list : {&layer_, &alphas_})
        for (auto& c : *list) Forget(c);
    Forget(transparency_), Forget(layerMask_), Forget(selection_);
}

Channel* Document::SetTransparency(Transparency t, uint8_t fill) {
    return SetTransparency(t, t == Transparency::None ? std::vector<uint8_t>{}
                                                      : std::vector<uint8_t>(size_t(width_) * size_t(height_), fill));
}

Channel* Document::SetTransparency(Transparency t, std::vector<uint8_t> pixels) {
    transparencyMode_ = t;
    // Forget runs before the reset so that a merged transparency showing the old channel can copy
    // its pixels in time.
    Forget(transparency_);
    transparency_.reset();
    if (t != Transparency::None) {
        transparency_ = NewChannel("Transparency", std::move(pixels));
        // Locked transparency can still be read; the layer just may not change it.
        transparency_->canWrite = t == Transparency::Editable;
        transparency_->targeted = t == Transparency::Editable;
    }
    UpdateMerged();
    return transparency_.get();
}

Channel* Document::AddLayerMask(uint8_t fill) {
    Forget(layerMask_);
    layerMask_ = NewChannel("Layer Mask", fill);
    layerMask_->targeted = false;
    return layerMask_.get();
}

Channel* Document::AddAlpha(const std::string& name, uint8_t fill, bool targeted) {
    // Growing the vector moves only the owning pointers, so Channel pointers returned earlier stay
    // valid.
    alphas_.push_back(NewChannel(name, fill));
    alphas_.back()->targeted = targeted;
    return alphas_.back().get();
}

Channel* Document::SetSelection(uint8_t fill) {
    Forget(selection_);
    selection_ = NewChannel("Selection", fill);
    selection_->targeted = false;
    // With canWrite off, Link publishes no write port for the selection and WriteBase refuses it.
    selection_->canWrite = false;
    return selection_.get();
}

void Document::RemoveSelection() {
    Forget(selection_);
    selection_.reset();
}

// Only marks the merged channels as out of date; RefreshMerged does the work at the next use.
void Document::UpdateMerged() { mergedStale_ = true; }

void Document::SetMerged(std::vector<std::vector<uint8_t>> colour, std::vector<uint8_t> transparency) {
    for (auto& c : merged_) Forget(c);
    merged_.clear();
    for (size_t i = 0; i < layer_.size(); ++i) {
        merged_.push_back(NewChannel(layer_[i]->name, i < colour.size() ? std::move(colour[i]) : std::vector<uint8_t>{}));
        merged_.back()->targeted = false;
        merged_.back()->canWrite = false;
    }
    Forget(mergedTransparency_);
    mergedTransparency_.reset();
    if (!transparency.empty()) {
        mergedTransparency_ = NewChannel("Transparency", std::move(transparency));
        mergedTransparency_->targeted = false;
        mergedTransparency_->canWrite = false;
    }
    // From here on RefreshMerged returns at once, so the given image stays as it is even when the
    // layer or its transparency changes.
    mergedGiven_ = true;
    mergedStale_ = false;
}

// Makes each merged channel show its layer channel instead of copying it. Writes made afterwards
// stay invisible in the merged image until UpdateMerged marks it stale and this runs again.
void Document::RefreshMerged() const {
    if (!mergedStale_ || mergedGiven_) return;
    mergedStale_ = false;
    auto follow = [&](std::unique_ptr<Channel>& m, Channel& c) {
        if (!m) {
            m = NewPixellessChannel(c.name);
            m->targeted = false;
            m->canWrite = false;
        }
        m->name = c.name;
        m->Show(c);
    };
    if (merged_.size() != layer_.size()) {
        for (auto& c : merged_) Forget(c);
        merged_.clear();
        merged_.resize(layer_.size());
    }
    for (size_t i = 0; i < layer_.size(); ++i) follow(merged_[i], *layer_[i]);
    if (!transparency_) {
        Forget(mergedTransparency_);
        mergedTransparency_.reset();
    } else {
        follow(mergedTransparency_, *transparency_);
        mergedTransparency_->name = "Transparency";
    }
}

int16_t Document::FilterCase() const {
    bool sel = selection_ != nullptr;
    switch (transparencyMode_) {
    case Transparency::None:
        return sel ? filterCaseFlatImageWithSelection : filterCaseFlatImageNoSelection;
    case Transparency::Editable:
        return sel ? filterCaseEditableTransparencyWithSelection : filterCaseEditableTransparencyNoSelection;
    case Transparency::Locked:
        return sel ? filterCaseProtectedTransparencyWithSelection : filterCaseProtectedTransparencyNoSelection;
    }
    return filterCaseUnsupported;
}

std::vector<Channel*> Document::Pointers(const std::vector<std::unique_ptr<Channel>>& v) {
    std::vector<Channel*> out;
    for (auto& c : v) out.push_back(c.get());
    return out;
}

// Builds the list from the back, so each descriptor can point at the one after it and the first is
// returned. Null entries are skipped, and a list with nothing in it gives nullptr, which is how an
// absent mask or selection is reported. A negative kind derives the type from the mode: in RGB,
// entry 2 gets ctRed + 2.
ReadChannelDesc* Document::Link(const std::vector<Channel*>& list, int16_t kind) {
    ReadChannelDesc* next = nullptr;
    for (size_t i = list.size(); i-- > 0;) {
        Channel* c = list[i];
        if (!c) continue;
        LivePorts().insert(&c->port);
        c->desc = ReadChannelDesc{};
        c->desc.minVersion = kCurrentMinVersReadChannelDesc;
        c->desc.maxVersion = 1;  // up to the write port
        c->desc.tileSize = VPoint{c->height, c->width};  // one tile: the whole channel
        c->desc.channelType = kind >= 0                        ? kind
                              : mode_ == plugInModeRGBColor    ? int16_t(ctRed + int16_t(i))
                              : mode_ == plugInModeDuotone     ? int16_t(ctDuotone)
                                                               : int16_t(ctBlack);
        c->desc.next = next;
        c->desc.port = &c->port;
        c->desc.bounds = VRect{0, 0, c->height, c->width};
        c->desc.depth = 8;
        c->desc.target = c->targeted;
        c->desc.shown = 1;
        c->desc.writePort = c->canWrite ? &c->port : nullptr;
        // Points into the channel's own string, so the name must not change while the module uses
        // the descriptor.
        c->desc.name = c->name.c_str();
        next = &c->desc;
    }
    return next;
}

// The result and its lists live in the document and its channels, and the next call overwrites
// them. The refresh comes first because it may replace merged channels and reassign their names,
// to which the descriptors point.
ReadImageDocumentDesc* Document::Describe() {
    RefreshMerged();
    desc_ = ReadImageDocumentDesc{};
    desc_.minVersion = kCurrentMinVersReadImageDocDesc;
    desc_.maxVersion = 0;  // the document names no file on disk (that field came with version 1)
    desc_.imageMode = mode_;
    desc_.depth = 8;
    desc_.bounds = VRect{0, 0, height_, width_};
    desc_.hResolution = desc_.vResolution = kResolution;
    desc_.targetCompositeChannels = Link(layer());
    desc_.targetTransparency = Link({transparency_.get()}, ctTransparency);
    desc_.targetLayerMask = Link({layerMask_.get()}, ctLayerMask);
    desc_.mergedCompositeChannels = Link(merged());
    desc_.mergedTransparency = Link({mergedTransparency_.get()}, ctTransparency);
    desc_.alphaChannels = Link(alphas(), ctUnspecified);
    desc_.selection = Link({selection_.get()}, ctSelectionMask);
    return &desc_;
}

Channel* Document::ChannelOfPort(ChannelPortRecord* port) {
    // The set is searched by address before magic is read, so a port whose channel is gone is
    // rejected without touching its memory.
    if (!port || !LivePorts().count(port) || port->magic != kPortMagic) return nullptr;
    return port->channel;
}

}  // namespace qbhost
