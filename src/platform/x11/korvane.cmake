# Windows of the private X display that the office runs on.
find_package(X11 REQUIRED)
target_link_libraries(korvane_core PUBLIC X11::X11)
