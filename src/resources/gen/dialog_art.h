// The dialog's pictures, drawn by the resource generator: the slider thumb, the tab artwork
// and the icons of the tool, map and join buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes every picture into the folder (ending in a separator) and returns the resource script
// lines that name them; false when a file can't be written.
bool WriteDialogArt(const std::string& folder, std::string* script);
