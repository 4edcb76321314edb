#pragma once
// The application object: start-up in its fixed order (settings root, single
// instance, log with the machine description, command line, main window shown
// modally) and exit (log closed, the private office ended).
#include <QStringList>

#include <string>

#include "engine/RunRequest.h"

namespace app {

class CKorvaneApp {
public:
    explicit CKorvaneApp(RunRequest base = {}) : m_base(std::move(base)) {}

    // Runs the application; args are the command-line arguments after the
    // program name (presentation or playlist files). The exit code.
    int InitInstance(const QStringList& args);

    // True when another process runs this program's executable.
    static bool IsAnotherInstanceRunning();

private:
    int ExitInstance(int code);

    RunRequest m_base;
};

} // namespace app
