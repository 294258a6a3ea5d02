// The document's target path, asked from the host and turned into subpath contours.
#pragma once

#include <cstdint>

struct SubpathContour;

// The number of the document's paths, or -1 (a host error is kept in the result).
int32_t PathCount();
// The index of the target path, or -1 when there is none or the host can't tell.
int32_t TargetPathIndex();
// The subpaths of path `index` as closed contours, the last subpath first, in 8.24 fractions
// of the session's document size. Gives nothing for a path that can't be read in full; the
// result is then the host's error, -108, or 2 ("This path is invalid.").
SubpathContour* ReadPath(int32_t index);
