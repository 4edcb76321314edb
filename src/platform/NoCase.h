#pragma once
// Comparing names without regard to case: format names, file extensions,
// program names. ASCII letters only, the same in every locale.
#include <string_view>

namespace platform {

// True when a and b are equal once ASCII letters are folded to one case.
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace platform
