#pragma once
// The terminal in single-key mode (no line editing, no echo) while the user
// presents a manual conversion, and restored on every way out: the end of the
// scope, an exception, and the interrupt handler that ends the program at once
// (RestoreTerminalFromSignal is async-signal-safe).
class CSingleKeyTerminal {
public:
    // Switches fd to single-key mode when it is a terminal; nothing otherwise.
    explicit CSingleKeyTerminal(int fd);
    ~CSingleKeyTerminal();
    CSingleKeyTerminal(const CSingleKeyTerminal&) = delete;
    CSingleKeyTerminal& operator=(const CSingleKeyTerminal&) = delete;

    // Puts the terminal back as it was (once).
    void Restore();
    bool IsActive() const { return m_active; }

private:
    int m_fd;
    bool m_active = false;
};

// Puts back a terminal that is in single-key mode; for a signal handler.
void RestoreTerminalFromSignal();
