#pragma once
// PNG pictures built into the program, found by their resource number.
#include <cstdint>
#include <vector>

// The DVD menu background (720 x 473).
constexpr int IDB_DVD_MENU_BACKGROUND = 193;

// The PNG bytes of a resource; false for an unknown number.
bool LoadPngResource(int id, std::vector<uint8_t>& bytes);
