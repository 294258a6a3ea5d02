// The interactive dialog: a preview of the result on the layer, a chooser of the installed
// presets and of a settings file, OK and Cancel. Each choice is rendered once on a copy of the
// document, with the module's remembered settings put back afterwards.
#pragma once

#include "gimp/gimp_document.h"
#include "gimp/render.h"
#include "host/module_loader.h"

namespace qbgimp {

// True for OK, with the choice in *settings (which also gives the first choice shown).
bool RunDialog(const Snapshot& snapshot, qbhost::Module& module, const ModuleHome& home, Settings* settings);

}  // namespace qbgimp
