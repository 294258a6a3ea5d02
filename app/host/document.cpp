#include "host/document.h"

#include <set>

using namespace hostapi;

namespace qbhost {

namespace {
constexpr uint32_t kPortMagic = 0x51425054;  // "QBPT"
std::set<ChannelPortRecord*>& LivePorts() {
    static std::set<ChannelPortRecord*> ports;
    return ports;
}
}  // namespace

Document::Document(int32_t width, int32_t height, int16_t mode, uint8_t fill)
    : width_(width), height_(height), mode_(mode) {
    static const char* rgb[] = {"Red", "Green", "Blue"};
    int n = mode == plugInModeRGBColor ? 3 : 1;
    for (int i = 0; i < n; ++i)
        layer_.push_back(NewChannel(mode == plugInModeRGBColor ? rgb[i]
                                    : mode == plugInModeDuotone ? "Duotone" : "Gray", fill));
    UpdateMerged();
}

std::unique_ptr<Channel> Document::NewChannel(const std::string& name, uint8_t fill) {
    auto c = std::make_unique<Channel>();
    c->name = name;
    c->width = width_;
    c->height = height_;
    c->pixels.assign(size_t(width_) * size_t(height_), fill);
    c->port = ChannelPortRecord{kPortMagic, c.get()};
    return c;
}

// Channels are never destroyed while a module call runs, but a document can be; ports of
// destroyed channels must no longer resolve.
static void Forget(std::unique_ptr<Channel>& c) {
    if (c) LivePorts().erase(&c->port);
}

Document::~Document() {
    for (auto* list : {&layer_, &alphas_, &merged_})
        for (auto& c : *list) Forget(c);
    Forget(transparency_), Forget(layerMask_), Forget(selection_), Forget(mergedTransparency_);
}

Channel* Document::SetTransparency(Transparency t, uint8_t fill) {
    transparencyMode_ = t;
    Forget(transparency_);
    transparency_.reset();
    if (t != Transparency::None) {
        transparency_ = NewChannel("Transparency", fill);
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
    alphas_.push_back(NewChannel(name, fill));
    alphas_.back()->targeted = targeted;
    return alphas_.back().get();
}

Channel* Document::SetSelection(uint8_t fill) {
    Forget(selection_);
    selection_ = NewChannel("Selection", fill);
    selection_->targeted = false;
    selection_->canWrite = false;
    return selection_.get();
}

void Document::RemoveSelection() {
    Forget(selection_);
    selection_.reset();
}

void Document::UpdateMerged() {
    for (auto& c : merged_) Forget(c);
    merged_.clear();
    for (auto& c : layer_) {
        auto m = NewChannel(c->name, 0);
        m->pixels = c->pixels;
        m->targeted = false;
        m->canWrite = false;
        merged_.push_back(std::move(m));
    }
    Forget(mergedTransparency_);
    mergedTransparency_.reset();
    if (transparency_) {
        mergedTransparency_ = NewChannel("Transparency", 0);
        mergedTransparency_->pixels = transparency_->pixels;
        mergedTransparency_->targeted = false;
        mergedTransparency_->canWrite = false;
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

ReadChannelDesc* Document::Link(const std::vector<Channel*>& list) {
    ReadChannelDesc* next = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Channel* c = *it;
        if (!c) continue;
        LivePorts().insert(&c->port);
        c->desc = ReadChannelDesc{};
        c->desc.minVersion = 0;
        c->desc.maxVersion = 1;
        c->desc.next = next;
        c->desc.port = &c->port;
        c->desc.bounds = VRect{0, 0, c->height, c->width};
        c->desc.depth = 8;
        c->desc.target = c->targeted;
        c->desc.shown = 1;
        c->desc.writePort = c->canWrite ? &c->port : nullptr;
        c->desc.name = c->name.c_str();
        next = &c->desc;
    }
    return next;
}

ReadImageDocumentDesc* Document::Describe() {
    desc_ = ReadImageDocumentDesc{};
    desc_.minVersion = 0;
    desc_.maxVersion = 1;
    desc_.imageMode = mode_;
    desc_.depth = 8;
    desc_.bounds = VRect{0, 0, height_, width_};
    desc_.targetCompositeChannels = Link(layer());
    desc_.targetTransparency = Link({transparency_.get()});
    desc_.targetLayerMask = Link({layerMask_.get()});
    desc_.mergedCompositeChannels = Link(merged());
    desc_.mergedTransparency = Link({mergedTransparency_.get()});
    desc_.alphaChannels = Link(alphas());
    desc_.selection = Link({selection_.get()});
    return &desc_;
}

Channel* Document::ChannelOfPort(ChannelPortRecord* port) {
    if (!port || !LivePorts().count(port) || port->magic != kPortMagic) return nullptr;
    return port->channel;
}

}  // namespace qbhost
