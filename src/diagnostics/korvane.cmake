# The display block of the log asks the X server through Xlib.
find_package(X11 REQUIRED)
target_link_libraries(korvane_core PUBLIC X11::X11)
