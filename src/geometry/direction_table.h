// Directions as 10-bit angles: the table of 1024 cosine and sine pairs that the bevel
// renderers turn angles into normals with, and the angle of a direction.
#pragma once

#include <cstdint>

constexpr int kDirectionSteps = 1024;
constexpr int32_t kFullTurn = 1024 << 16;  // one turn in 16.16 table steps
constexpr int32_t kHalfTurn = 512 << 16;

struct DirectionEntry {
    float cosine, sine;
};
// Entry k is the direction k × 2π / 1024.
extern DirectionEntry gDirectionTable[kDirectionSteps];
void BuildDirectionTable();

// The table step of the direction (dx, dy): θ in [0, 2π] scaled by 1023 / 2π, rounded and
// masked to 10 bits.
int32_t DirectionAngle(double dx, double dy);
// The table index of a 16.16 angle.
inline int DirectionIndex(int32_t angle) { return (angle >> 16) & (kDirectionSteps - 1); }
