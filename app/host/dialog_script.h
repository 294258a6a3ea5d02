// Scripts that operate the module's style dialog by window messages, one step a line. Each
// step ends on a barrier that proves the dialog's thread handled it; windows the step opens
// (file and colour dialogs, message boxes) are answered as the script said. Steps:
//   click ID | check ID 0|1 | combo ID INDEX | list ID INDEX | slider ID VALUE | type ID TEXT | focus ID
//   tab INDEX | zoom in|out [COUNT] | mouse ID down|move|up X Y [shift] [ctrl] | key ID VK
//   (key VK may be shift-down or shift-up: the Shift key alone, as the keyboard state says)
//   size WIDTH HEIGHT (the client area) | file PATH|cancel | menu INDEX|cancel (the next popup
//   menu's answer: the item from 0, or dismissed) | overwrite yes|no
//   color R G B | color cancel | screenshot FILE [ID|picker|screen] (a control, the contour
//   picker's client area, or the screen where the dialog is, windows over it included)
//   expect-text ID TEXT | expect-value ID N | expect-checked ID 0|1 | expect-enabled ID 0|1
//   expect-visible ID 0|1 | expect-combo ID TEXT | expect-items ID A|B|... (combo or list box)
//   expect-client W H | expect-cursor ID arrow|N (the cursor the control sets over its client
//   area now: the system's arrow or the module's cursor resource N)
//   expect-message TEXT | expect-no-message | expect-font NAME (the dialog's font)
//   expect-window ID WIDTH HEIGHT (a control's outer size)
//   expect-picker open|closed (open: its client area 232 x 232 at the contour button's bottom-left)
//   expect-proxy-reads N (scaled channel reads since the last such step: the preview's
//   re-reads, one per plane each time an edit renders or the zoom changes) | ok | cancel
// A slider's ID means its number field for type, focus and key. Where a step takes an ID,
// "picker" names the open contour picker (mouse and key steps operate it). A text argument in
// double quotes keeps its trailing spaces. Blank lines and lines from "#" are skipped.
#pragma once

#include <string>
#include <vector>

namespace qbhost {

struct ScriptStep {
    int line = 0;
    std::string verb;
    std::vector<std::string> words;  // the arguments; for text arguments the rest of the line
};

// Parses the lines; false with the first error (line number included).
bool ParseDialogScript(const std::vector<std::string>& lines, std::vector<ScriptStep>* steps, std::string* error);

// Reads a script file into lines.
bool ReadScriptLines(const std::string& path, std::vector<std::string>* lines, std::string* error);

}  // namespace qbhost
