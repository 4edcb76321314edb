#pragma once
// Import of presentations into the list: each file is opened hidden and
// read-only in the office, its name, path and slide count are read, its slides
// are exported as preview pictures, its shapes are scanned for movies and
// linked sounds, and the record gets the default conversion settings.
// Playlists (".pls") found among the paths are imported entry by entry.
//
// What the user sees (the progress window, the "already loaded" question, the
// file dialog) lies behind CImportUserInterface: the desktop window implements
// it with dialogs, the command line on the console.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraLib/include/Presentation.h"
#include "platform/HResult.h"

class CPPTInfo;
class CPPTInfoArray;
namespace office {
class CAbstractOfficeApplication;
class CAbstractPresentation;
} // namespace office

// The file dialog of OpenImport.
struct ImportFileDialog {
    std::string title;          // "Import presentation"
    std::string initialFolder;  // empty when the remembered one does not exist
    std::string filter;         // "desc (*.x)|*.x|...|"
    int filterIndex = 2;        // 1-based
};

class CImportUserInterface {
public:
    virtual ~CImportUserInterface() = default;

    // The modeless progress window over the main window.
    virtual void ShowProgress(const std::string& caption) = 0;
    virtual void SetProgressRange(int count) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual void StepProgress() = 0;
    // Processes pending events; true once the user pressed Cancel.
    virtual bool IsCancelled() = 0;
    virtual void CloseProgress() = 0;

    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;

    // The file-open dialog. False when cancelled; otherwise the chosen paths in
    // the dialog's order and the chosen filter index.
    virtual bool ChooseFiles(const ImportFileDialog& dialog, std::vector<std::string>& paths, int& filterIndex) = 0;

    // Why a file was left out (missing, not a presentation, no slides, a
    // playlist that cannot be read). The log has the details as well.
    virtual void OnFileRejected(const std::string& path, const std::string& reason) { (void)path, (void)reason; }
    // The presentation program opened the file with a warning (the file is
    // imported all the same): once per warning and file.
    virtual void OnFileWarning(const std::string& path, const std::string& warning) { (void)path, (void)warning; }
};

// The interface used while none is installed: no window, no questions (answered
// No), a cancelled file dialog.
CImportUserInterface& GetSilentImportUserInterface();

// Preview pictures of width x height pixels are exported for every slide. A
// size of 0 x 0 exports none: the record then only learns its slide count (the
// command line, which converts at once and needs no preview).
class CPresentationImport {
public:
    // The office comes from factory (the private office when empty).
    explicit CPresentationImport(CImportUserInterface* ui = nullptr, PowerPointFactory factory = {});

    // The file dialog, then every chosen file. 1 when the dialog was cancelled.
    HRESULT OpenImport(CPPTInfoArray& list, int width, int height);
    // The paths in order; the result of the last file.
    HRESULT Import(CPPTInfoArray& list, int width, int height, const std::vector<std::string>& paths,
                   const std::string& workFolder);
    // The office of one import, started when the first file needs it: files
    // the import refuses by itself (a playlist that cannot be read, a file that
    // is not there) never start it.
    class OfficeOnDemand {
    public:
        explicit OfficeOnDemand(PowerPointFactory factory) : m_factory(std::move(factory)) {}
        explicit OfficeOnDemand(PowerPointApplication running) : m_application(std::move(running)), m_tried(true) {}
        // Null when the office cannot be started (Error says why).
        office::CAbstractOfficeApplication* Get();
        const std::string& Error() const { return m_error; }

    private:
        PowerPointFactory m_factory;
        PowerPointApplication m_application;
        std::string m_error;
        bool m_tried = false;
    };

    HRESULT ImportPresentation(CPPTInfoArray& list, OfficeOnDemand& presentationProgram,
                               const std::string& path, const std::string& workFolder, int width, int height);
    HRESULT ReadPresentation(const std::string& workFolder, const std::string& path, CPPTInfo& record,
                             office::CAbstractPresentation& presentation, int width, int height);
    HRESULT LoadPlaylist(CPPTInfoArray& list, const std::string& playlist, const std::string& workFolder, int width,
                         int height);

private:
    void Reject(const std::string& path, const std::string& reason);

    CImportUserInterface& m_ui;
    PowerPointFactory m_factory;
    // Slides of the presentation read last, as it declared them.
    int m_slidesRead = 0;
    // Playlists being imported (by their real path): a playlist that lists
    // itself, directly or through others, is read once.
    std::set<std::string> m_openPlaylists;
};
