// Settings that come from outside (files, descriptors) are taken as read and then made
// harmless, so that nothing downstream can index outside its tables.
#pragma once

#include <cstdint>

struct StyleParameters;

// A contour number above the last shape becomes the straight profile (0), the unused join
// field 3 becomes round (0); the other bits stay.
uint16_t RepairContourWord(uint16_t word);
// Repairs both contour words and the material links (outside -1..2, self-links, cycles), and
// gives every linked component a copy of its effective material.
void RepairReadStyle(StyleParameters& style);
