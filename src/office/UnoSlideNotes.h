#pragma once
// Reads what a draw page says besides its picture: the speaker notes of its
// notes page (text and language) and the text of its title placeholder. Only
// the sources of this folder include it.
#include <com/sun/star/drawing/XDrawPage.hpp>

#include "office/UnoSupport.h"

namespace office::detail {

// The notes and the title of page. Throws UNO exceptions as the calls do.
SlideNotes ReadSlideNotes(const Reference<css::drawing::XDrawPage>& page);

} // namespace office::detail
