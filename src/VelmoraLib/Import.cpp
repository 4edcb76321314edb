// Import of presentations into the list (see Import.h).
#include "VelmoraLib/include/Import.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Playlist.h"
#include "VelmoraLib/include/OfficeFrame.h"
#include "VelmoraLib/include/Presentation.h"
#include "platform/VORegistry.h"
#include "diagnostics/Log.h"
#include "platform/FileUtils.h"
#include "platform/MessagePump.h"
#include "platform/WorkFolder.h"
#include "office/BmpFile.h"
#include "office/Office.h"

namespace fs = std::filesystem;

namespace {

// Used in the "Failed to create dispatch" traces together with __LINE__ to show where office
// creation failed.
constexpr const char* kSourcePath = "VelmoraLib/include/Presentation";

// The interface used when no caller interface is given: progress is ignored, nothing is ever
// cancelled, every yes/no question is answered no (so an already loaded presentation is not loaded
// again), and file choice always reports a cancel.
class CSilentImportUserInterface : public CImportUserInterface {
public:
    void ShowProgress(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressText(const std::string&) override {}
    void StepProgress() override {}
    bool IsCancelled() override { return false; }
    void CloseProgress() override {}
    bool AskYesNo(const std::string&) override { return false; }
    bool ChooseFiles(const ImportFileDialog&, std::vector<std::string>&, int&) override { return false; }
};

// stat follows symbolic links, so a link to a regular file counts as existing; folders and devices
// do not.
bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares the text from the last dot of the file name, ignoring case. "deck.PLS" matches ".pls".
// A file named just ".pls" does not match, because its dot sits at position 0.
bool HasExtension(const std::string& path, const char* extension)
{
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && ::strcasecmp(name.c_str() + dot, extension) == 0;
}

// Keeps the trailing slash: "/a/b/deck.pptx" gives "/a/b/". A path without any slash gives an
// empty string.
std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An empty folder stays empty rather than becoming "/".
std::string WithSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// A single static instance is shared by every import built without an interface of its own.
CImportUserInterface& GetSilentImportUserInterface()
{
    static CSilentImportUserInterface ui;
    return ui;
}

// A null ui falls back to the shared silent interface, so m_ui can always be used without a check.
CPresentationImport::CPresentationImport(CImportUserInterface* ui, PowerPointFactory factory)
    : m_ui(ui ? *ui : GetSilentImportUserInterface()), m_factory(std::move(factory))
{
}

void CPresentationImport::Reject(const std::string& path, const std::string& reason)
{
    m_ui.OnFileRejected(path, reason);
}

// The office is created at most once per object. After a failed attempt, every later call returns
// null straight away, and the reason stays in m_error for Error(). On success the office's frame
// window is lowered out of sight.
office::CAbstractOfficeApplication* CPresentationImport::OfficeOnDemand::Get()
{
    if (!m_tried) {
        m_tried = true;
        m_application = CreatePowerPoint(m_factory, &m_error);
        if (m_application)
            HidePowerPointWindow(*m_application);
        else
            LogTrace("Failed to create dispatch %s %d", kSourcePath, __LINE__);
    }
    return m_application.get();
}

// Returns E_FAIL if no work folder or office is available, and S_FALSE when the user cancels the
// file choice. Otherwise it returns E_INVALIDARG if any chosen file failed, or else the result of
// the last file handled.
HRESULT CPresentationImport::OpenImport(CPPTInfoArray& list, int width, int height)
{
    CVORegistry key = CVORegistry::App("PowerPoint");
    LogTrace("OpenImport");

    std::string workFolder;
    if (!CreateWorkFolder(workFolder, std::string())) {
        LogTrace("\tError creating directory %s", workFolder);
        return E_FAIL;
    }
    PowerPointApplication application = CreatePowerPoint(m_factory);
    if (!application) {
        LogTrace("Failed to create dispatch %s %d", kSourcePath, __LINE__);
        return E_FAIL;
    }

    ImportFileDialog dialog;
    dialog.title = "Import presentation";
    dialog.filter = GetPowerPointFilterList();
    // The filter list can be empty before the office has been initialised, so it is fetched once
    // more after initialising.
    if (dialog.filter.empty() && SUCCEEDED(InitializePowerPoint(m_factory)))
        dialog.filter = GetPowerPointFilterList();
    if (dialog.filter.empty())
        dialog.filter = "All Files (*.*)| *.*||";
    // The stored value may be a full file path (as Import stores it) or a folder (as this method
    // stores it); FolderPart reduces both to their folder.
    const std::string initialFolder = FolderPart(key.ReadString("InitialFileName", "/"));
    if (!initialFolder.empty() && FolderExists(initialFolder))
        dialog.initialFolder = initialFolder;
    // Filter 2 is preselected when no choice has been stored.
    dialog.filterIndex = static_cast<int>(key.ReadDword("FilterIndex", 2));

    std::vector<std::string> paths;
    int filterIndex = dialog.filterIndex;
    if (!m_ui.ChooseFiles(dialog, paths, filterIndex)) {
        // Any exception from querying the office is swallowed, so a cancelled dialog always ends
        // in S_FALSE.
        try {
            (void)application->PresentationCount();
        } catch (const std::exception&) {
        }
        return S_FALSE;
    }
    // The chosen filter is stored only after the user confirms a choice.
    key.WriteDword("FilterIndex", static_cast<uint32_t>(filterIndex));

    HRESULT last = S_OK;
    bool anyFailed = false;
    // Wraps the office already created above instead of starting another one on demand.
    OfficeOnDemand presentationProgram(application);
    for (const std::string& path : paths) {
        // Chosen paths that are not regular files are skipped without any rejection or result.
        if (!FileExists(path) && !fs::is_regular_file(path))
            continue;
        last = ImportPresentation(list, presentationProgram, path, workFolder, width, height);
        // A cancel stops the loop, so the remaining files are never opened.
        if (last == E_ABORT)
            break;
        anyFailed = anyFailed || FAILED(last);
    }
    if (!paths.empty())
        key.WriteString("InitialFileName", FolderPart(paths.back()));
    // Any failure outweighs later successes. Example: file A fails with E_INVALIDARG and file B
    // succeeds, so the result is E_INVALIDARG. A cancel after no failures returns E_ABORT.
    return anyFailed ? E_INVALIDARG : last;
}

// Imports the given paths without a dialog, for example the entries of a playlist.
HRESULT CPresentationImport::Import(CPPTInfoArray& list, int width, int height, const std::vector<std::string>& paths,
                                    const std::string& workFolderBase)
{
    CVORegistry key = CVORegistry::App("PowerPoint");
    LogTrace("Import");

    // Nothing can be read without a work folder and the office: every file is
    // then left out with that reason, none is dropped without a word. The
    // office starts with the first file it has to open.
    std::string workFolder;
    if (!CreateWorkFolder(workFolder, workFolderBase)) {
        LogTrace("\tError creating directory %s", workFolder);
        for (const std::string& path : paths)
            Reject(path, "the work folder " + workFolder + " cannot be created");
        return E_FAIL;
    }
    OfficeOnDemand presentationProgram(m_factory);

    HRESULT hr = S_OK;
    // Points into paths, which outlives the loop, so it can still be used after a break.
    const std::string* handled = nullptr;
    for (const std::string& path : paths) {
        handled = &path;
        hr = ImportPresentation(list, presentationProgram, path, workFolder, width, height);
        if (hr == E_ABORT)
            break;
    }
    // The last path handled: a cancel leaves the rest of the list untouched.
    if (handled)
        key.WriteString("InitialFileName", *handled);
    // Only the last file handled decides the result. Example: the first file fails and the second
    // succeeds, so the result is S_OK.
    return hr;
}

// Returns S_OK for a successful import or a declined reload, E_INVALIDARG for a file that is
// missing, unreadable or rejected by the office, E_FAIL when the office cannot start, and E_ABORT
// when the user cancels.
HRESULT CPresentationImport::ImportPresentation(CPPTInfoArray& list, OfficeOnDemand& presentationProgram,
                                                const std::string& path, const std::string& workFolder, int width,
                                                int height)
{
    // A playlist is recognised by its extension alone, before the duplicate check, so it is never
    // asked about as an already loaded presentation.
    if (HasExtension(path, ".pls"))
        return LoadPlaylist(list, path, workFolder, width, height);

    LogScopeTimer timer("Importing Presentation '%s'...", path);
    bool secondCopy = false;
    // The comparison ignores case (see PathsEqualNoCase), so "Deck.pptx" and "deck.PPTX" count as
    // the same presentation.
    if (list.Contains(path)) {
        if (!m_ui.AskYesNo(StrFormat("Presentation '%s' already loaded. Load again?", path)))
            return S_OK;
        secondCopy = true;
    }
    // The office would keep a file it cannot read for a long while: the plain
    // cases are told apart here, with a reason the user can act on.
    if (!FileExists(path)) {
        LogTrace("\tError opening '%s'", path);
        Reject(path, "the file does not exist");
        return E_INVALIDARG;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        LogTrace("\tError opening '%s'", path);
        Reject(path, "the file cannot be read (permission denied)");
        return E_INVALIDARG;
    }

    office::CAbstractOfficeApplication* started = presentationProgram.Get();
    if (!started) {
        Reject(path, "the presentation program cannot be started (" + presentationProgram.Error() + ")");
        return E_FAIL;
    }
    office::CAbstractOfficeApplication& application = *started;
    if (GetPowerPointVersion(m_factory) == 0)
        InitializePowerPoint(m_factory);

    std::unique_ptr<office::CAbstractPresentation> presentation;
    try {
        // Opening can fail by throwing or by returning null; both cases get the same reason for
        // the user.
        presentation = application.Open(path, true, false);
    } catch (const std::exception& e) {
        LogTrace("\tException! Error opening '%s'", path);
        LogTrace("\t%s", e.what());
        Reject(path, "the presentation program cannot open it (damaged, encrypted or not a presentation)");
        return E_INVALIDARG;
    }
    if (!presentation) {
        LogTrace("\tError opening '%s'", path);
        Reject(path, "the presentation program cannot open it (damaged, encrypted or not a presentation)");
        return E_INVALIDARG;
    }

    // Load warnings do not stop the import; each one is logged and passed to the interface.
    for (const std::string& warning : presentation->LoadWarnings()) {
        LogTrace("\tWarning: '%s' opened with a warning: %s", path, warning);
        m_ui.OnFileWarning(path, warning);
    }

    auto record = std::make_unique<CPPTInfo>();
    HRESULT hr = E_FAIL;
    // ReadPresentation overwrites this with the slide count. If it throws before that point, -1
    // keeps the "cannot be exported" reason rather than "no slides".
    m_slidesRead = -1;
    try {
        hr = ReadPresentation(workFolder, path, *record, *presentation, width, height);
    } catch (const std::exception& e) {
        LogTrace("\t%s", e.what());
        hr = E_FAIL;
    }
    // Set after ReadPresentation, because ReadPresentation loads the stored defaults into the
    // record's settings and would replace this value. A second copy of a file does not overwrite
    // existing output by default.
    record->Settings.OverwriteOutputFile = secondCopy ? 0 : 1;
    // E_FAIL from reading becomes E_INVALIDARG, so callers can tell a rejected file from an office
    // that cannot start.
    if (hr == E_FAIL) {
        LogTrace("\tNo bitmaps loaded '%s'", path);
        // The record's count is that of the pictures by now; the reason follows
        // the slides the presentation has.
        Reject(path, m_slidesRead == 0 ? "the presentation has no slides" : "its slides cannot be exported");
        hr = E_INVALIDARG;
    } else if (hr == E_ABORT) {
        // The record is dropped.
    } else {
        list.Add(std::move(record));
        hr = S_OK;
    }
    // The presentation is closed on every path after a successful open, including a cancel, and a
    // failure while closing only gets logged.
    try {
        presentation->Close();
    } catch (const std::exception& e) {
        LogTrace("\t%s", e.what());
    }
    return hr;
}

// Slides are numbered from 1. When width and height are both positive, each slide is exported to a
// temporary BMP, loaded into memory and deleted. The slide shapes are also scanned for media.
// Returns S_OK, E_FAIL (export failed or nothing loaded) or E_ABORT (cancelled).
HRESULT CPresentationImport::ReadPresentation(const std::string& workFolder, const std::string& path,
                                              CPPTInfo& record, office::CAbstractPresentation& presentation, int width,
                                              int height)
{
    record.HasExternalAudio = 0;
    record.HasVideos = 0;
    m_ui.ShowProgress("Importing...");

    const int count = presentation.SlideCount();
    record.SlideCount = count;
    m_slidesRead = count;
    m_ui.SetProgressRange(count);

    const std::string fullName = presentation.Name();
    const size_t dot = fullName.rfind('.');
    // Only the last extension is removed: "Deck.v2.pptx" gives "Deck.v2".
    record.Name = dot == std::string::npos ? fullName : fullName.substr(0, dot);
    // When no path is given, the path is built from the presentation's own folder and name.
    record.Path = !path.empty() ? path : WithSeparator(presentation.Path()) + fullName;

    const bool pictures = width > 0 && height > 0;
    const std::string folder = WithSeparator(workFolder);
    HRESULT hr = S_OK;
    for (int i = 1; i <= count; ++i) {
        m_ui.SetProgressText(StrFormat("Importing '%s' - %s...", record.Name, presentation.SlideName(i)));
        if (pictures) {
            // The same file names are reused for each presentation; each file is deleted straight
            // after loading.
            const std::string file = StrFormat("%sSlide%d.BMP", folder, i);
            try {
                presentation.ExportSlide(i, file, width, height);
            } catch (const std::exception& e) {
                LogTrace("\t%s", e.what());
                hr = E_FAIL;
                break;
            }
            platform::Bitmap picture;
            if (office::LoadBmpFile(file, picture))
                record.SlidePictures.push_back(std::move(picture));
            else
                LogTrace("\tError loading %s", file);
            // The temporary file is deleted even when loading it failed.
            if (::unlink(file.c_str()) != 0)
                LogTrace("\tCan not delete %s", file);
        }

        PumpMessages();
        m_ui.StepProgress();
        // A cancel drops the pictures collected so far, so no partial record can be added.
        if (m_ui.IsCancelled()) {
            record.SlidePictures.clear();
            hr = E_ABORT;
            break;
        }

        // Only the first media shape on a slide is examined: the loop stops after the first movie
        // or sound.
        const std::vector<office::ShapeInfo> shapes = presentation.GetShapes(i);
        for (size_t j = 0; j < shapes.size(); ++j) {
            const office::ShapeInfo& shape = shapes[j];
            if (!shape.isMedia)
                continue;
            if (shape.mediaType == office::MediaType::Movie) {
                // A movie marks the presentation as having external audio as well as videos.
                record.HasVideos = 1;
                record.HasExternalAudio = 1;
                break;
            }
            if (shape.mediaType == office::MediaType::Sound) {
                // The link's number: its slide and shape; 0 for embedded sound.
                const uint32_t link = shape.hasLink ? (static_cast<uint32_t>(i) << 16) | static_cast<uint32_t>(j + 1) : 0;
                LogTrace("LinkFormat: '0x%08x'", link);
                LogTrace("SourceFullName: '%s'", shape.linkSource);
                if (shape.hasLink && !shape.linkSource.empty())
                    record.HasExternalAudio = 1;
                break;
            }
        }
    }

    // Without preview pictures the slides were counted, not exported.
    const int loaded = pictures ? static_cast<int>(record.SlidePictures.size()) : (hr == S_OK ? count : 0);
    record.SlideCount = loaded;
    // Replaces the record's settings with the user's stored defaults.
    record.Settings.LoadDefaults();

    // Zero loaded slides without a cancel ends in E_FAIL. This covers an empty presentation and a
    // run where every bitmap failed to load.
    if (loaded > 0 || hr == E_ABORT) {
        if (hr != E_ABORT)
            std::this_thread::sleep_for(std::chrono::milliseconds(pictures ? 300 : 0));
        m_ui.CloseProgress();
        return hr;
    }
    m_ui.CloseProgress();
    return E_FAIL;
}

// Reads a playlist file and imports its entries. Playlists currently being read are tracked by
// their canonical path, so a playlist that lists itself, directly or through another playlist, is
// skipped with S_OK instead of recursing without end.
HRESULT CPresentationImport::LoadPlaylist(CPPTInfoArray& list, const std::string& playlist,
                                          const std::string& workFolder, int width, int height)
{
    std::error_code ec;
    std::string identity = fs::weakly_canonical(playlist, ec).string();
    // If the path cannot be canonicalised, the raw path is used as the key, so two different
    // spellings of one file are then not recognised as the same.
    if (ec || identity.empty())
        identity = playlist;
    if (m_openPlaylists.count(identity)) {
        LogTrace("\tPlaylist '%s' lists itself; not read again", playlist);
        return S_OK;
    }

    std::vector<std::string> paths;
    const PlaylistStatus status = ReadPlaylist(playlist, paths);
    if (status != PlaylistStatus::Ok) {
        LogTrace("\t%s", DescribePlaylistStatus(status, playlist));
        Reject(playlist, status == PlaylistStatus::Damaged ? "the playlist is damaged" : "the playlist cannot be read");
        return E_FAIL;
    }
    // An empty playlist is not an error and imports nothing.
    if (paths.empty())
        return S_OK;

    m_openPlaylists.insert(identity);
    // The current work folder is passed as the base for the nested import.
    const HRESULT hr = Import(list, width, height, paths, workFolder);
    m_openPlaylists.erase(identity);
    // Every failure, including E_ABORT from a cancel, comes back as E_FAIL.
    return FAILED(hr) ? E_FAIL : S_OK;
}
