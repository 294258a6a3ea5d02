#include "gimp/gimp_paths.h"

#include <libgimp/gimp.h>

#include "host/path_records.h"

namespace qbgimp {

qbhost::SvgSubpath SubpathFromControlPoints(const double* p, int count, bool closed) {
    qbhost::SvgSubpath sp;
    sp.closed = closed;
    // Six numbers a knot; a trailing partial triple (which GIMP never gives) is left out.
    for (int i = 0; i + 6 <= count; i += 6) {
        qbhost::SvgKnot k{p[i], p[i + 1], p[i + 2], p[i + 3], p[i + 4], p[i + 5], false};
        k.smooth = qbhost::SmoothKnot(k);
        sp.knots.push_back(k);
    }
    return sp;
}

ImagePaths ReadImagePaths(int32_t image) {
    ImagePaths out;
    const int32_t width = gimp_image_width(image), height = gimp_image_height(image);
    const int32_t active = gimp_image_get_active_vectors(image);
    // Pixel coordinates become fractions of the document, as for an SVG file without a view box.
    qbhost::SvgPathSet frame;
    int n = 0;
    int32_t* vectors = gimp_image_get_vectors(image, &n);
    for (int v = 0; v < n; ++v) {
        std::vector<qbhost::SvgSubpath> path;
        int strokes = 0;
        int* ids = gimp_vectors_get_strokes(vectors[v], &strokes);
        for (int s = 0; s < strokes; ++s) {
            int count = 0;
            double* points = nullptr;
            gboolean closed = FALSE;
            GimpVectorsStrokeType type = gimp_vectors_stroke_get_points(vectors[v], ids[s], &count, &points, &closed);
            if (type == GIMP_VECTORS_STROKE_TYPE_BEZIER && points)
                path.push_back(SubpathFromControlPoints(points, count, closed != FALSE));
            g_free(points);
        }
        g_free(ids);
        out.records.push_back(qbhost::PathRecords(path, frame, width, height));
        if (vectors[v] == active) out.target = v;
    }
    g_free(vectors);
    return out;
}

}  // namespace qbgimp
