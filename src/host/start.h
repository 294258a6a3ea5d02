// The whole filter run (the start call), the release of its data, and the seam through which
// the dialog, which lives above this layer, is run.
#pragma once

// Runs the main dialog; true when it was confirmed. Registered by the module's top level on
// builds that have a dialog; without one a run proceeds as if it had been confirmed.
using DialogRunner = bool (*)();
void SetDialogRunner(DialogRunner runner);

// Disposes the outlines, empties the outline vertex pools, releases the three rasters with
// their span pools, and disposes the preview's copy of the document.
void ReleaseGeometry();
// Everything of a run: the geometry, the style's maps and reflection image, the image list
// and the render buffers.
void ReleaseAll();
