#pragma once
// Pastes a thumbnail into the menu picture, plane by plane, in the encoder's
// pixel format (chroma planes of subsampled formats at their reduced size).
#include <cstdint>

class CFFImage;

// Copies source (same pixel format) into target with its upper left corner at
// (x, y); what falls outside the target is left out. False when the formats differ.
bool PasteImage(CFFImage& target, const CFFImage& source, int32_t x, int32_t y);
