#pragma once
// The office's windows as a conversion sees them: the frame window of the
// presentation, the pane that shows the slide show (and that the capture
// reads), and resizing the frame so that the pane gets an exact pixel size.
// The session keeps what is found here; hiding the frame and the window list
// are in OfficeFrame.h, window references and the X11 search in the x11 adapter.
#include "VelmoraLib/include/OfficeFrame.h"
#include "VelmoraLib/include/Presentation.h"

// Finds the frame and the pane of the session's presentation and keeps them in
// the session (pane rectangle included). Returns the frame, or null.
CPptWindowPtr FindSlideShowWindow(CPresentation& session);

// Resizes the session's frame so that its pane gets exactly width x height
// pixels, with the frame at the top-left corner of the screen.
bool ResizeSlideShow(CPresentation& session, int width, int height);
