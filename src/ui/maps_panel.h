// The maps column of the main dialog: the list of the style's maps, the add menu, delete, and
// the panel of the selected map (image, components, inversion, amount, alpha, placement mode).
#pragma once

#include <cstdint>

#include <windows.h>

struct MapEntry;

// At the dialog's start: builds the add menu, fills the list and shows the first map.
bool InitMapsPanel(HWND dialog);
// At the dialog's end: the add menu goes.
void ReleaseMapsPanel();

// Load is about to replace the style's maps list: nothing may point into the old one.
void ForgetMaps();
// After Load: the list shows the new maps and the panel the first of them.
void ShowLoadedMaps();

// The maps column's commands and the amount slider's end; false for other controls.
bool MapsCommand(int id, int code, HWND control);
bool MapsSliderCommitted(int id, int32_t percent);

// The map tool released a drag on owner's placement, whose mapping may have become Custom.
void MapPlacementEdited(const MapEntry* owner);
