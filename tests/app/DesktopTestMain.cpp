// Entry of the desktop tests: a settings store, data and cache folders of the
// tests' own, a private Xvfb for Qt's xcb platform, then the QApplication and
// the tests. Listing the tests needs neither.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "diagnostics/Log.h"
#include "platform/BrokenPipe.h"
#include "office/Office.h"
#include "x11/XvfbServer.h"

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strstr(argv[i], "gtest_list_tests"))
            return RUN_ALL_TESTS();

    char templ[] = "/tmp/korvane-desktop-it-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const std::filesystem::path root = templ;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);
    setenv("KORVANE_TEST_ROOT", root.c_str(), 1);
    // No browser, file manager or sound of the tests' desktop is ever reached.
    setenv("BROWSER", "true", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    platform::x11::CXvfbServer xvfb;
    std::string error;
    if (!xvfb.Start(1280, 1024, 60000, error)) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", xvfb.Display().c_str(), 1);

    // The program's log, kept with the rest when a test failed.
    SetLogTimestamps(true);
    OpenLog((root / "Korvane_log.txt").string());

    int result = 1;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName("Korvane");
        result = RUN_ALL_TESTS();
    }
    office::ShutdownOffice();
    xvfb.Stop();
    CloseLog();
    if (result == 0) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    } else {
        std::fprintf(stderr, "kept for a look: %s\n", root.c_str());
    }
    return result;
}
