// The document's own image over the render rectangle, as the "Background" entry of the list.
#pragma once

struct ImageEntry;

constexpr const char* kBackgroundImageName = "Background";

// The background image for the current render rectangle: the existing entry while the
// rectangle keeps its size, else a new one read from the target layer that takes the old
// one's place (maps using the old entry are moved to it). Null when the document has no
// target colour channels, the area is empty, a channel can't be read or memory runs out.
ImageEntry* BackgroundImage();
