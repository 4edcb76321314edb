# The Debian package: "cpack -G DEB" in the build folder. Library dependencies
# come from dpkg-shlibdeps over the installed programs; the programs Korvane
# runs (the office, ffmpeg, the private X server, the sound server, the DVD
# tools) and the fonts the slides are drawn with are listed here.
# Installing (and packaging) takes what is built: build the programs first
# ("cmake --build build --target korvane korvane-desktop") instead of every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME "korvane")
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Korvane maintainers <korvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns presentations into video files and video DVDs")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvane converts presentations (.pptx, .ppt, .pps, .odp) into video files of nineteen
formats and into video DVDs, through LibreOffice Impress and FFmpeg. It has a desktop
window and a command line (korvane convert, korvane formats).")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The office's own libraries (UNO) live in its program folder, which the
# programs reach through their run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "/usr/lib/libreoffice/program")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libreoffice-impress, ffmpeg, xvfb, xauth, pulseaudio, dvdauthor, xorriso, fonts-dejavu-core, fonts-liberation2, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, xdg-utils, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-x")
set(CPACK_GENERATOR "DEB")
include(CPack)
