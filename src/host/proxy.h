// The preview's copy of the document (the proxy): which part of the document the preview
// shows at its size and zoom, that part read from the host scaled to the preview, and the
// render buffer composited over it.
#pragma once

#include <cstddef>
#include <cstdint>

// The seventeen zoom steps shared by the proxy and the dialog's zoom buttons and label; index
// 7 is 1:1. The factors are kept with four decimals (0.0833, not 1/12).
constexpr int kZoomStepCount = 17;
constexpr int kZoomOneToOne = 7;
float ZoomFactor(int index);  // the index is clamped to the table
// The label of a zoom step: the percentage with at most two decimals and no trailing zeros,
// then "%" ("6.25%", "12.5%", "100%", "1600%").
void FormatZoomLabel(int index, char* text, size_t size);

// Where the proxy lies: its size in preview pixels and the document area it shows (top, left,
// bottom, right in document pixels).
struct ProxyPlacement {
    int16_t width, height;
    int32_t source[4];
};
// The placement for a view of viewWidth × viewHeight at factor z over a document of
// documentWidth × documentHeight, centred on the previous source rectangle and kept inside the
// document. The source never extends past the document, also where a zoomed-out size rounds
// up (a 100-pixel document at 6.25 % is 7 proxy pixels for 100 document pixels, not 112).
ProxyPlacement ComputeProxyPlacement(const int32_t previousSource[4], int32_t documentWidth,
                                     int32_t documentHeight, int32_t viewWidth, int32_t viewHeight,
                                     float z);

// The document's extent for the preview: the merged composite channels' bounds, or without
// them the alpha channels'; false with neither.
bool PreviewDocumentSize(int32_t* width, int32_t* height);

// Places the proxy in the session for the view's client size at the session's zoom index.
void PlaceProxy(int32_t viewWidth, int32_t viewHeight);
// (Re)allocates the proxy planes for the placement and reads the document into them, scaled:
// one plane per merged composite channel (so an RGB preview always has its three planes, also
// when only some colour channels are targeted), and the merged transparency when there is
// one. False with -108 when memory runs out; the proxy is then released.
bool ReadProxy();
// The number of colour planes the proxy holds.
int32_t ProxyPlaneCount();
// Composites the visible part of the render buffer over the proxy, 1:1 as the write-back does,
// scaled at other zooms by nearest pixels. A targeted colour channel gets its render plane;
// channels that aren't targeted show the document as it is (the layer won't change there).
void CompositeRenderIntoProxy();
