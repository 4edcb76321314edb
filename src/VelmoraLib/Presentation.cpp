// The presentation program session and one presentation's conversion steps (see Presentation.h).
#include "VelmoraLib/include/Presentation.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "VelmoraLib/include/AddInSaver.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "platform/WorkFolder.h"
#include "platform/Ticks.h"
#include "office/BmpFile.h"

namespace {

// File name written with __LINE__ in the "Failed to create dispatch" traces.
constexpr const char* kSourcePath = "VelmoraLib/include/Presentation.cpp";

// Guards g_messageBox and g_filters. g_version is atomic and is also written outside this lock.
std::mutex g_mutex;
std::function<void(const std::string&)> g_messageBox;
// Zero means the office has not been probed; GetPowerPointVersion and LoadPresentation retry
// initialization while it stays zero.
std::atomic<uint32_t> g_version{0};
std::string g_filters;

// Reads the digits at the start of text and stops at the first non-digit, giving "24.2" → 24 and
// "" → 0. Once the value passes 100000 it stops, so it cannot overflow: "1234567" stops after six
// digits at 123456.
uint32_t LeadingInteger(const std::string& text)
{
    uint32_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 100000)
            break;
    }
    return value;
}

// Copies the callback under the lock and calls it outside, so a callback that calls
// SetPowerPointMessageBox does not block on g_mutex. With no callback set, the text goes to
// stderr.
void ShowMessage(const std::string& text)
{
    std::function<void(const std::string&)> show;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        show = g_messageBox;
    }
    if (show)
        show(text);
    else
        fprintf(stderr, "%s\n", text.c_str());
}

// Leaves the copy of a picture centred on black: fills out (width x height) and
// copies picture into it at (x, y), clipped to out.
void CopyInto(platform::Bitmap& out, const platform::Bitmap& picture, int x, int y)
{
    // Clips each row on both axes. With out 100 wide, picture 80 wide and x = -5, columns 5 to 80
    // of the picture are copied to 0 to 75 of out, at 3 bytes per pixel.
    for (int32_t row = 0; row < picture.height; ++row) {
        int32_t ty = y + row;
        if (ty < 0 || ty >= out.height)
            continue;
        int32_t from = std::max(0, -x);
        int32_t to = std::min(picture.width, out.width - x);
        if (to <= from)
            continue;
        std::memcpy(out.Row(ty) + static_cast<size_t>(x + from) * 3, picture.Row(row) + static_cast<size_t>(from) * 3,
                    static_cast<size_t>(to - from) * 3);
    }
}

} // namespace

// --- process-wide -----------------------------------------------------------

void ResetPowerPointProbe()
{
    // Back to the unprobed state, so the next version query initializes again and the filter list
    // is empty until then.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_version = 0;
    g_filters.clear();
}

void SetPowerPointMessageBox(std::function<void(const std::string&)> show)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_messageBox = std::move(show);
}

// Creates the application through the given factory, or through office::CreateOfficeApplication
// when none is given. Any exception is turned into the error text. On failure it logs, shows a
// message and fills reason when one is given. The CAddInSaver lives only for this call, so the
// add-ins are suspended while the program is created.
PowerPointApplication CreatePowerPoint(const PowerPointFactory& factory, std::string* reason)
{
    CAddInSaver addIns;
    std::string error;
    PowerPointApplication application;
    try {
        application = factory ? factory(error) : office::CreateOfficeApplication(error);
    } catch (const std::exception& e) {
        error = e.what();
        application.reset();
    } catch (...) {
        error = "not a standard exception";
        application.reset();
    }
    if (!application) {
        LogTrace("\tCreateDispatch() failed w/err 0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(E_FAIL)));
        if (!error.empty())
            LogTrace("\t%s", error);
        ShowMessage("\tError opening LibreOffice Impress");
        if (reason)
            *reason = error.empty() ? std::string("the reason is unknown") : error;
    }
    return application;
}

// Probes the office once: logs its version, build and add-ins, and builds the file-dialog filter
// list. It then publishes the filters and the major version. Returns E_FAIL when no application
// can be created and E_UNEXPECTED on a std::exception.
HRESULT InitializePowerPoint(const PowerPointFactory& factory)
{
    try {
        LogTrace("Initializing PowerPoint...");
        PowerPointApplication application = CreatePowerPoint(factory);
        if (!application) {
            LogTrace("Failed to create dispatch %s %d", kSourcePath, __LINE__);
            return E_FAIL;
        }
        std::string version = application->Version();
        uint32_t major = LeadingInteger(version);
        LogTrace("\tOperating system: %s", application->OperatingSystem());
        LogTrace("\tPowerpoint Version: %s", version);
        LogTrace("\tBuild: %s", application->Build());
        LogTrace("\tProduct code: %s", application->ProductCode());

        std::vector<std::string> addIns = application->AddIns();
        for (size_t i = 0; i < addIns.size(); ++i)
            LogTrace("AddIn %d: %s", static_cast<int>(i), addIns[i]);
        LogTrace("%d addins found", static_cast<int>(addIns.size()));

        // The office names its file types in every version (the all-files
        // fallback of old versions is not needed).
        std::string filters;
        for (const auto& type : application->FileTypes())
            filters += StrFormat("%s (%s)|%s|", type.description, type.extensions, type.extensions);
        filters += "|";
        LogTrace("Filters: %s", filters);

        (void)application->PresentationCount();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_filters = filters;
        }
        // Set last, after the filters. A version text without a leading number stores 0, which
        // leaves the office unprobed.
        g_version = major;
        return S_OK;
    } catch (const std::exception& e) {
        LogTrace("Fatal error initializing PowerPoint: %s", e.what());
        return E_UNEXPECTED;
    }
}

// Initializes lazily; when initialization fails, it returns 0 and the next call tries again.
uint32_t GetPowerPointVersion(const PowerPointFactory& factory)
{
    if (g_version == 0)
        InitializePowerPoint(factory);
    return g_version;
}

std::string GetPowerPointFilterList()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_filters;
}

// Gets the application in the same way as the other calls, then terminates it; a std::exception
// from Terminate gives E_FAIL.
HRESULT QuitPowerPoint(const PowerPointFactory& factory)
{
    PowerPointApplication application = CreatePowerPoint(factory);
    if (!application) {
        LogTrace("Failed to create dispatch %s %d", kSourcePath, __LINE__);
        return E_FAIL;
    }
    try {
        application->Terminate();
    } catch (const std::exception& e) {
        LogTrace("\t%s", e.what());
        return E_FAIL;
    }
    return S_OK;
}

// --- the session ------------------------------------------------------------

CPresentation::CPresentation(PowerPointFactory factory, std::string workFolder)
    : m_factory(std::move(factory))
    , m_workFolder(std::move(workFolder))
{
}

// Closes first. Then it detaches the event sink and releases the view, the presentation and the
// application in that order. Each part has its own try, so a failing close still releases the
// objects.
CPresentation::~CPresentation()
{
    try {
        ClosePresentation();
    } catch (...) {
        LogTrace("Exception thrown while closing presentation");
    }
    try {
        m_view.reset();
        if (m_presentation)
            m_presentation->ConnectEvents(nullptr);
        m_presentation.reset();
        m_application.reset();
    } catch (...) {
        LogTrace("Exception thrown while closing presentation");
    }
}

// Opens info.Path for conversion. It initializes the office if needed, opens the file read-only,
// normalizes the show settings and sets the slide timings. Only then does it subscribe this object
// to the show events. Returns false at the first failing step.
bool CPresentation::LoadPresentation(CPPTInfo& info, bool withWindow)
{
    LogScopeTimer timer("Loading presentation %s ...", info.Path);
    if (g_version == 0 && FAILED(InitializePowerPoint(m_factory))) {
        LogTrace("Could not initialize PowerPoint");
        return false;
    }
    m_path = info.Path;
    m_application = CreatePowerPoint(m_factory);
    if (!m_application) {
        LogTrace("Failed to create dispatch %s %d", kSourcePath, __LINE__);
        return false;
    }
    // The thread that loads receives the messages that the event handlers post.
    m_owner = platform::GetCurrentThreadId();
    m_display = m_application->DisplayName();
    {
        LogScopeTimer windows("Windows enumaretion time");
        LogWindowList(m_display);
    }
    HidePowerPointWindow(*m_application);
    // Any show still running in the office is ended before the file is opened.
    m_application->EndAllSlideShows();

    // Opened read-only: the office then never writes a lock file beside the
    // user's presentation, and nothing can be saved into it. The copy it holds
    // still takes every change the conversion makes. It opens in a window, on
    // the office's private display: the show runs in that window, and the
    // office only shows a hidden document's window reliably once it has shown
    // a window before. Slides that are only exported need no window.
    try {
        m_presentation = m_application->Open(m_path, true, withWindow);
    } catch (const office::COfficeError& e) {
        LogTrace("\tException! Error opening '%s'", m_path);
        LogTrace("\t%s", e.what());
        return false;
    }
    if (!m_presentation) {
        // The office gives no presentation for a file it cannot read.
        LogTrace("\tError opening '%s'", m_path);
        return false;
    }
    for (const std::string& warning : m_presentation->LoadWarnings())
        LogTrace("\tWarning: '%s' opened with a warning: %s", m_path, warning);
    m_name = m_presentation->Name();
    int count = m_presentation->SlideCount();
    m_slideCount = count;
    // m_lastSlide starts at the slide count; AppendBlankSlide may move it.
    m_lastSlide = count;

    office::ShowSettings settings = m_presentation->GetShowSettings();
    // Without looping the show reaches its end, so OnSlideShowEnd arrives. A named custom show is
    // replaced by all slides.
    settings.loopUntilStopped = false;
    if (settings.rangeType == office::RangeType::NamedShow)
        settings.rangeType = office::RangeType::All;
    m_presentation->SetShowSettings(settings);

    PrepareTimings(info);

    // Nonzero codes from the connection mean no events will arrive, so the load fails.
    switch (m_presentation->ConnectEvents(this)) {
    case 0:
        break;
    case 1:
        LogTrace("Unable to query IConnectionPointContainer");
        return false;
    case 2:
        LogTrace("Unable to find connection point");
        return false;
    default:
        LogTrace("Unable to setup advisory connection");
        return false;
    }
    // Lets ClosePresentation detach the sink only when it was attached.
    m_connected = true;
    LogTrace("Powerpoint connection OK");
    return true;
}

// Sets the advance of each slide from 1 to the count. Manual timing (mode 1) turns automatic
// advance off. Otherwise, a slide without its own timing, or every slide when OverrideTimings is
// set, advances after n transition times. For example, a TransitionTime of 3 with 2 triggered
// effects gives 9 seconds.
void CPresentation::PrepareTimings(const CPPTInfo& info)
{
    const CConversionSettings& s = info.Settings;
    int count = m_slideCount;
    for (int i = 1; i <= count; ++i) {
        office::SlideTiming timing = m_presentation->GetTiming(i);
        if (s.TimingMode == 1) {
            timing.advanceOnTime = false;
            m_presentation->SetTiming(i, timing);
        } else if (!timing.advanceOnTime || s.OverrideTimings) {
            // One transition time for the slide and one for every effect that
            // has a trigger; the effects that wait for a click get theirs as
            // steps of the show, which runs without anybody clicking.
            int n = 1 + m_presentation->CountTriggeredEffects(i);
            m_presentation->AutomateClickSteps(i, s.TransitionTime, false);
            float seconds = static_cast<float>(n) * static_cast<float>(s.TransitionTime);
            timing.advanceOnTime = true;
            timing.advanceTime = seconds;
            m_presentation->SetTiming(i, timing);
        } else {
            // The slide keeps its own timing; its click steps follow at once.
            m_presentation->AutomateClickSteps(i, 0, true);
        }
    }
}

// Keeps the slide width and sets the height to the requested aspect: a width of 28 asked for
// 1920x1080 gets a height of 15.75.
void CPresentation::SetSlideAspect(int width, int height)
{
    if (!m_presentation || width <= 0 || height <= 0)
        return;
    office::PageSize size = m_presentation->GetPageSize();
    float slideWidth = static_cast<float>(size.width);
    size.height = static_cast<float>(height) * slideWidth / static_cast<float>(width);
    m_presentation->SetPageSize(size);
}

// Gives 100x100 when nothing is loaded; page sizes are truncated to int.
std::pair<int, int> CPresentation::GetSlideSize()
{
    if (!m_application || !m_presentation)
        return {100, 100};
    office::PageSize size = m_presentation->GetPageSize();
    return {static_cast<int>(size.width), static_cast<int>(size.height)};
}

// Gives 0 when nothing is loaded or the slide does not advance on time.
float CPresentation::GetSlideTime(int slide)
{
    if (!m_presentation)
        return 0;
    office::SlideTiming timing = m_presentation->GetTiming(slide);
    return timing.advanceOnTime ? static_cast<float>(timing.advanceTime) : 0.0f;
}

bool CPresentation::IsSlideTimeExact(int slide)
{
    return m_presentation && m_presentation->IsAdvanceTimeExact(slide);
}

// Exports every slide as a width x height picture. Failed slides are skipped, so a list index
// matches a slide number only when all succeed. Returns the number of pictures.
int CPresentation::ExportSlides(std::vector<platform::Bitmap>& list, int width, int height)
{
    list.clear();
    if (!m_application || !m_presentation || width <= 0 || height <= 0)
        return 0;
    int count = m_slideCount;
    for (int k = 1; k <= count; ++k) {
        platform::Bitmap framed;
        if (ExportSlide(k, width, height, framed))
            list.push_back(std::move(framed));
    }
    return static_cast<int>(list.size());
}

// Renders one slide into a BMP in the work folder at its fitted size, loads it and centres it on a
// width x height bitmap. The file is then removed. picture changes only on success.
bool CPresentation::ExportSlide(int slide, int width, int height, platform::Bitmap& picture)
{
    if (!m_application || !m_presentation || width <= 0 || height <= 0)
        return false;
    std::string folder;
    if (!CreateWorkFolder(folder, m_workFolder))
        return false;
    auto [sw, sh] = GetSlideSize();
    if (sw <= 0 || sh <= 0)
        return false;
    // The slide is rendered at the size it takes in the picture, never scaled
    // afterwards: fitted and centred on black.
    int fw, fh = static_cast<int>(static_cast<int64_t>(width) * sh / sw);
    if (fh < height) {
        fw = width;
    } else {
        fw = static_cast<int>(static_cast<int64_t>(height) * sw / sh);
        fh = height;
    }
    // A very thin slide still gets at least one pixel in each dimension.
    fw = std::max(fw, 1);
    fh = std::max(fh, 1);
    std::string file = StrFormat("%sSlide%d.BMP", folder, slide);
    bool ok = false;
    m_presentation->ExportSlide(slide, file, fw, fh);
    platform::Bitmap exported;
    if (office::LoadBmpFile(file, exported)) {
        platform::Bitmap framed(width, height);
        CopyInto(framed, exported, (width - fw) / 2, (height - fh) / 2);
        picture = std::move(framed);
        ok = true;
    } else {
        LogTrace("Error loading %s", file);
    }
    // The temporary file is removed whether or not loading succeeded.
    if (unlink(file.c_str()) != 0)
        LogTrace("Can not delete %s", file);
    return ok;
}

// Adds a blank slide after the original ones; m_slideCount keeps the original count. A show range
// whose end is at or before that count is extended by one, and m_lastSlide follows it: a range
// ending at 10 of 10 ends at 11.
void CPresentation::AppendBlankSlide()
{
    if (!m_presentation)
        return;
    int count = m_slideCount;
    m_presentation->AddBlankSlide(count + 1);
    m_lastSlide = count + 1;
    office::ShowSettings settings = m_presentation->GetShowSettings();
    if (settings.rangeType == office::RangeType::Range && settings.endingSlide <= count) {
        settings.endingSlide = settings.endingSlide + 1;
        m_presentation->SetShowSettings(settings);
        m_lastSlide = settings.endingSlide;
    }
}

// Runs the show from the settings' starting slide. It fails when there is no loaded presentation,
// no view or no frame window. The calling thread becomes the receiver of event messages.
bool CPresentation::StartSlideShow()
{
    LogTrace("Starting SlideShow. Accelerators=%d", 1);
    if (m_path.empty() || !m_presentation) {
        LogTrace("\tNo presentation loaded");
        return false;
    }
    m_owner = platform::GetCurrentThreadId();
    m_forgetFrame = false;  // an earlier show's end concerns that show only
    m_currentPosition = m_presentation->GetShowSettings().startingSlide;
    m_view = m_presentation->RunSlideShow();
    if (!m_view) {
        LogTrace("\tRun returned '0'");
        return false;
    }
    if (m_presentation->GetFrame().frameWindow == 0) {
        LogTrace("\tSlideshow window not initialized");
        return false;
    }
    m_view->SetState(1);
    // Set here as well as in OnSlideShowBegin, so the state holds even before that event arrives.
    m_running = 1;
    return true;
}

// Goes back to slide 1. The recorded position becomes the range start for a slide range, otherwise
// 1.
void CPresentation::RestartSlideShow()
{
    if (!m_view || !m_presentation)
        return;
    m_view->GotoSlide(1, true);
    office::ShowSettings settings = m_presentation->GetShowSettings();
    m_currentPosition = settings.rangeType == office::RangeType::Range ? settings.startingSlide : 1;
}

// Applies a pending end first, so a show that the office ended drops its windows. It returns false
// when no show is running, which is also the case after OnSlideShowEnd cleared m_running.
bool CPresentation::StopSlideShow()
{
    ForgetFrameIfEnded();
    LogTrace("Stopping slideshow PptWnd=%d", m_frame ? m_frame->GetId() : 0);
    if (!m_running)
        return false;
    if (m_frame && m_frame->IsWindow())
        GetDisplayConnection(m_frame->GetDisplayName())->Lower(m_frame->GetWindow());
    if (m_view)
        m_view->Exit();
    m_view.reset();
    m_running = 0;
    m_frame.reset();
    m_pane.reset();
    m_frameId = 0;
    return true;
}

// An empty m_name means nothing is loaded, so a second call, such as the destructor's, does
// nothing. The windows and the name are cleared even when a step throws.
void CPresentation::ClosePresentation()
{
    if (m_name.empty())
        return;
    try {
        LogTrace("Closing presentation");
        if (m_running)
            StopSlideShow();
        if (m_connected && m_presentation) {
            m_presentation->ConnectEvents(nullptr);
            m_connected = false;
        }
        m_view.reset();
        if (m_presentation)
            m_presentation->Close();
        m_presentation.reset();
        if (m_application)
            m_application->Quit();
        m_application.reset();
    } catch (const std::exception& e) {
        LogTrace("Exception thrown while closing");
        LogTrace("\t%s", e.what());
    }
    m_frame.reset();
    m_pane.reset();
    m_frameId = 0;
    m_name.clear();
}

CPptWindowPtr CPresentation::GetFrameWindow()
{
    // A show end reported on the event thread is applied here, on the caller's thread.
    ForgetFrameIfEnded();
    return m_frame;
}

CPptWindowPtr CPresentation::GetPaneWindow()
{
    ForgetFrameIfEnded();
    return m_pane;
}

// Clears the pending end, so an earlier show's end cannot drop these new windows. m_frameId keeps
// the frame's id for the event handlers, which read only that.
void CPresentation::SetShowWindows(CPptWindowPtr frame, CPptWindowPtr pane)
{
    m_forgetFrame = false;
    m_frameId = frame ? frame->GetId() : 0;
    m_frame = std::move(frame);
    m_pane = std::move(pane);
}

void CPresentation::ForgetFrameIfEnded()
{
    // exchange makes each reported end drop the windows exactly once.
    if (m_forgetFrame.exchange(false)) {
        m_frame.reset();
        m_pane.reset();
        m_view.reset();
    }
}

// --- events (on a thread of the office connection) ---------------------------

void CPresentation::Post(uint32_t message)
{
    // Before the first load or show, no thread is known and nothing is posted.
    if (m_owner)
        platform::PostThreadMessage(m_owner, message, 0, 0);
}

void CPresentation::OnSlideShowBegin()
{
    // The state first: the receiver of the message may read it at once.
    m_running = 1;
    Post(WM_SLIDESHOW_BEGIN);
    LogTrace("SlideShowBegin: %d", static_cast<int32_t>(platform::GetTickCount()));
}

void CPresentation::OnSlideShowNextBuild()
{
    Post(WM_SLIDESHOW_NEXT_BUILD);
    LogTrace("SlideShowNextBuild");
}

void CPresentation::OnSlideShowNextSlide(int position)
{
    // Stored before posting, so the receiver reads the new position.
    m_currentPosition = position;
    Post(WM_SLIDESHOW_NEXT_SLIDE);
    LogTrace("SlideShowNextSlide: %d", static_cast<int32_t>(platform::GetTickCount()));
}

void CPresentation::OnSlideShowSound(const std::string& url, bool started)
{
    {
        // Queued under m_soundMutex, because the owner drains the queue through TakeSoundEvents on
        // its own thread.
        std::lock_guard<std::mutex> lock(m_soundMutex);
        m_soundEvents.push_back(SoundEvent{url, started});
    }
    Post(WM_SLIDESHOW_SOUND);
    LogTrace("SlideShowSound %s: %s", started ? "started" : "ended", url);
}

void CPresentation::OnSlideShowMedia(int shape, office::MediaCommand command, double fromMs)
{
    {
        std::lock_guard<std::mutex> lock(m_soundMutex);
        SoundEvent event;
        event.shape = shape;
        event.command = command;
        event.fromMs = fromMs;
        m_soundEvents.push_back(event);
    }
    Post(WM_SLIDESHOW_SOUND);
    LogTrace("SlideShowMedia: shape %d, command %d from %.0f ms", shape, static_cast<int>(command), fromMs);
}

std::vector<CPresentation::SoundEvent> CPresentation::TakeSoundEvents()
{
    std::lock_guard<std::mutex> lock(m_soundMutex);
    // Returns everything queued so far and leaves the queue empty.
    return std::exchange(m_soundEvents, {});
}

void CPresentation::OnSlideShowEnd()
{
    // The show of this presentation has ended: what stopping would do with the
    // flag clear is only its log line; the frame is dropped by the owner. The
    // state is set before the message goes: its receiver may read it at once.
    m_running = 0;
    // The windows are dropped later, on the owner's thread, by ForgetFrameIfEnded.
    m_forgetFrame = true;
    Post(WM_SLIDESHOW_END);
    LogTrace("SlideShowEnd");
    LogTrace("Stopping slideshow PptWnd=%d", m_frameId.load());
}

void CPresentation::OnPresentationClose()
{
    LogTrace("PresentationClose");
    // Hidden already on the office's own display; keep it at the bottom.
    int32_t frame = m_frameId.load();
    // With no frame recorded or no display known, there is nothing to lower.
    if (frame != 0 && !m_display.empty())
        GetDisplayConnection(m_display)->Lower(static_cast<platform::x11::XWindowId>(frame));
}

void CPresentation::OnOtherEvent(const std::string& name)
{
    // The office's names for what the events of a presentation program call
    // PresentationOpen, PresentationSave, ...
    static const std::pair<const char*, const char*> kNames[] = {
        {"OnLoad", "PresentationOpen"},       {"OnNew", "NewPresentation"},
        {"OnSave", "PresentationSave"},       {"OnSaveAs", "PresentationSave"},
        {"OnPrepareSave", "PresentationBeforeSave"}, {"OnPrint", "PresentationPrint"},
        {"OnFocus", "WindowActivate"},        {"OnUnfocus", "WindowDeactivate"},
    };
    // Known office names are logged under the presentation-program names; any other name is logged
    // as it is.
    for (const auto& [office, ours] : kNames)
        if (name == office) {
            LogTrace("%s", ours);
            return;
        }
    LogTrace("%s", name);
}
