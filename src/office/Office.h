#pragma once
// The presentation program as the rest of Korvane sees it: an application that
// opens presentations, and open presentations whose slides can be read, timed,
// exported as pictures and shown as a slide show in a window.
//
// The real implementation drives a private LibreOffice Impress through UNO
// (CreateOfficeApplication); unit tests install scripted doubles. No UNO type
// appears here.
//
// Every operation may throw COfficeError: a call the office refused, a dead
// instance, or a call that did not finish in time (the instance is then killed,
// and the next CreateOfficeApplication starts a fresh one). Slide numbers are
// 1-based throughout.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "x11/XvfbServer.h"

namespace office {

class COfficeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Slide size in points (1/72 inch), the unit presentation programs show.
struct PageSize {
    double width = 0;
    double height = 0;
};

struct SlideTiming {
    bool advanceOnTime = false;  // the slide advances by itself after advanceTime
    double advanceTime = 0;      // seconds
};

enum class MediaType { Other = 1, Sound = 2, Movie = 3 };

struct ShapeInfo {
    bool isMedia = false;
    MediaType mediaType = MediaType::Other;
    bool hasLink = false;     // the media refers to a file outside the presentation
    std::string linkSource;   // that file, empty for embedded media
    // Place and size on the slide, in points (the unit of PageSize).
    double left = 0, top = 0, width = 0, height = 0;
    // Media: a file the media can be read from while the presentation is open
    // (the linked file, or the office's own copy of embedded media); empty when
    // there is none.
    std::string mediaFile;
    // Media: the deck says it plays over and over while its slide shows.
    bool loop = false;
};

// The sounds a slide's show plays, as the deck names them: URLs, "file:" for
// a linked file, "vnd.sun.star.Package:" for a sound inside the document.
struct SlideSounds {
    std::string transition;         // played as the slide comes on; empty: none
    bool transitionLoops = false;   // over and over until another transition's sound or a stop
    bool stopsSound = false;        // the slide's transition stops the transition sound playing
    std::vector<std::string> effects;  // the sounds of the slide's effects, each once
};

// What a slide says besides its picture: the speaker notes and the title.
struct SlideNotes {
    // The text of the notes page's body, as it reads (fields as the text they
    // show); paragraphs end with '\n'. Empty when the slide has no notes.
    std::string text;
    // The language of that text as the office reports it, as a language tag
    // ("de-DE", "ja-JP"); the one that covers most of the text when it has
    // several. Empty when the office names none.
    std::string language;
    // The text of the slide's title placeholder, on one line; empty when the
    // slide has no title.
    std::string title;
};

enum class RangeType { All = 1, Range = 2, NamedShow = 3 };

struct ShowSettings {
    RangeType rangeType = RangeType::All;
    int startingSlide = 1;
    int endingSlide = 1;
    bool loopUntilStopped = false;
};

struct FileType {
    std::string description;  // "PowerPoint Presentation"
    std::string extensions;   // "*.pptx" (several separated by ';')
};

// The office's window that shows a document, on the office's X display.
struct FrameInfo {
    unsigned long frameWindow = 0;  // X window id of the document's top-level frame
    // The area inside the frame that shows the document (and, while a show runs
    // in the window, the slide show), relative to the frame's top-left corner.
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
};

// What an effect does to a media shape.
enum class MediaCommand { Play = 1, Stop = 2, TogglePause = 3 };

// Events of a presentation and its running show. They arrive on a thread of the
// office connection, never on the thread that owns the session.
class CAbstractOfficeEvents {
public:
    virtual ~CAbstractOfficeEvents() = default;
    virtual void OnSlideShowBegin() = 0;
    virtual void OnSlideShowNextBuild() = 0;
    // position = the slide number the show has just started to show.
    virtual void OnSlideShowNextSlide(int position) = 0;
    virtual void OnSlideShowEnd() = 0;
    virtual void OnPresentationClose() = 0;
    // Any other event of the document, by the office's name ("OnSave", ...).
    virtual void OnOtherEvent(const std::string& name) = 0;
    // The sound of an effect started (started) or ended (its own end, a stop
    // or its slide's end); url as in SlideSounds::effects.
    virtual void OnSlideShowSound(const std::string& /*url*/, bool /*started*/) {}
    // An effect plays (from fromMs of the media), stops or pauses and
    // resumes the media shape with that index among its slide's shapes (as
    // GetShapes lists them).
    virtual void OnSlideShowMedia(int /*shape*/, MediaCommand /*command*/, double /*fromMs*/) {}
};

// A slide show running in the document's window.
class CAbstractSlideShowView {
public:
    virtual ~CAbstractSlideShowView() = default;
    // 1 = running, 2 = paused.
    virtual void SetState(int state) = 0;
    virtual int GetState() = 0;
    // One step further: the next effect, or the next slide when none is left.
    virtual void Next() = 0;
    // Shows slide number index (from its beginning when reset is set).
    virtual void GotoSlide(int index, bool reset) = 0;
    // Ends the show; the document stays open.
    virtual void Exit() = 0;
    // Slide number shown now; 0 when the show is not running.
    virtual int CurrentShowPosition() = 0;
    virtual bool IsRunning() = 0;
};

class CAbstractPresentation {
public:
    virtual ~CAbstractPresentation() = default;

    // File name with extension ("Deck.pptx"), and the folder it was opened from.
    virtual std::string Name() = 0;
    virtual std::string Path() = 0;

    // What the office warned about while opening the file (each warning once):
    // the file opened all the same, perhaps not quite as its author made it.
    virtual std::vector<std::string> LoadWarnings() { return {}; }

    virtual int SlideCount() = 0;
    virtual std::string SlideName(int slide) = 0;

    virtual SlideTiming GetTiming(int slide) = 0;
    virtual void SetTiming(int slide, const SlideTiming& timing) = 0;
    // The number of the slide's animation effects that have a trigger (on click,
    // with or after the previous one). Errors end the count; what was counted
    // until then is returned.
    virtual int CountTriggeredEffects(int slide) = 0;
    // Makes the slide's effects that wait for a click start by themselves, each
    // secondsPerStep after the step before it, so that a show on the slide
    // timings never stops for a click (whatever form the deck's format gives
    // the click), and starts interactive effects that no shape triggers with
    // the slide. Returns the number of such steps. The slide's advance time
    // then counts from the start of the slide's transition, the transition,
    // steps and effects included (GetTiming and SetTiming speak of that time);
    // where they take longer, the slide ends with them (logged). deckTiming:
    // the slide keeps the deck's own advance time, whose effects count as the
    // deck's format counts them (PowerPoint's formats inside the slide's time,
    // OpenDocument before it).
    virtual int AutomateClickSteps(int slide, double secondsPerStep, bool deckTiming) = 0;
    // Whether the show holds the slide exactly its advance time (GetTiming)
    // when it runs on its timings, its transition and effects over well
    // before it: their lengths are known before the show and lie inside that
    // time with room to spare. False for slides whose time nobody made
    // automatic here.
    virtual bool IsAdvanceTimeExact(int /*slide*/) { return false; }

    virtual PageSize GetPageSize() = 0;
    virtual void SetPageSize(const PageSize& size) = 0;

    // Writes slide as a BMP picture of width x height pixels to path.
    virtual void ExportSlide(int slide, const std::string& path, int width, int height) = 0;
    // Inserts a blank slide so that it becomes slide number index.
    virtual void AddBlankSlide(int index) = 0;

    virtual std::vector<ShapeInfo> GetShapes(int slide) = 0;
    // The speaker notes and the title of a slide.
    virtual SlideNotes GetSlideNotes(int /*slide*/) { return {}; }
    // The sounds of slide's transition and effects.
    virtual SlideSounds GetSlideSounds(int /*slide*/) { return {}; }
    // A file the sound at url (as SlideSounds names it) can be read from: a
    // linked file itself, a sound inside the document copied into folder
    // (ends with '/'). Empty when there is none.
    virtual std::string SoundFile(const std::string& /*url*/, const std::string& /*folder*/) { return {}; }

    virtual ShowSettings GetShowSettings() = 0;
    virtual void SetShowSettings(const ShowSettings& settings) = 0;

    // Subscribes events (null unsubscribes). Result: 0 subscribed; 1 the document
    // offers no events; 2 no event source was found; 3 subscribing failed.
    virtual int ConnectEvents(CAbstractOfficeEvents* events) = 0;

    // Runs the slide show in the document's window, on the slide timings. The
    // view exists as soon as this returns; null when the show did not start.
    // Open the presentation with a window for this: the office does not
    // reliably show the window of a hidden document.
    virtual std::unique_ptr<CAbstractSlideShowView> RunSlideShow() = 0;
    // The running show of this presentation, or null.
    virtual std::unique_ptr<CAbstractSlideShowView> GetSlideShowView() = 0;

    // The document's frame and view area; frameWindow 0 when it has no window.
    virtual FrameInfo GetFrame() = 0;

    // Closes the document without saving anything.
    virtual void Close() = 0;
};

// The office application. Handles are cheap; they share the one private
// instance of the process.
class CAbstractOfficeApplication {
public:
    virtual ~CAbstractOfficeApplication() = default;

    virtual std::string Version() = 0;          // "7.4.7.2"
    virtual std::string Build() = 0;
    virtual std::string OperatingSystem() = 0;
    virtual std::string ProductCode() = 0;
    virtual std::vector<std::string> AddIns() = 0;
    // The file types the office opens as presentations: first every file, then
    // every presentation type together, then each type.
    virtual std::vector<FileType> FileTypes() = 0;

    // Opens a presentation. Never asks the user anything: warnings are
    // acknowledged (see LoadWarnings), repair, macros and link updates declined,
    // and a file that needs a password fails; a question the office shows on its
    // display ends the call at once ("the presentation program asked: ..."). Null
    // or COfficeError when the file cannot be opened. withWindow = false opens it
    // hidden.
    virtual std::unique_ptr<CAbstractPresentation> Open(const std::string& path, bool readOnly,
                                                        bool withWindow) = 0;
    // Presentations this handle opened that are still open.
    virtual int PresentationCount() = 0;
    // Ends every slide show of the presentations this handle opened.
    virtual void EndAllSlideShows() = 0;
    // Closes every presentation this handle opened.
    virtual void Quit() = 0;
    // Ends the office itself, with every presentation it has open.
    virtual void Terminate() = 0;

    // The X display the office shows its windows on (":7").
    virtual std::string DisplayName() = 0;
};

// --- the private LibreOffice instance of this process ------------------------

// A handle on the private instance, started (on its own X display, with its own
// profile) when none runs. Null with a reason in error when it cannot be
// started.
std::shared_ptr<CAbstractOfficeApplication> CreateOfficeApplication(std::string& error);

// Makes the private display large enough to show a picture of this size in a
// window (see platform::x11::ScreenSizeFor); sizes only ever grow. A display
// that runs too small ends with its office, and both start again, larger, on
// the next use. Call it before the conversion that needs the size.
void FitDisplayTo(int pictureWidth, int pictureHeight);
// The screen of the private display while it runs, 0 x 0 otherwise.
platform::x11::ScreenSize GetDisplaySize();
// Whether the private display offers OpenGL (GLX), with which the office draws
// its 3D slide transitions (the default). Still pictures of slides need none,
// and a display without it comes up sooner. A display without it that is asked
// for it later ends with its office, as a display too small does. Call it
// before the office starts.
void SetDisplayOpenGl(bool needed);
// Whether the running private display offers OpenGL (false when none runs).
bool DisplayHasOpenGl();

// Variables the office program gets in its environment besides its own (the
// virtual clock's, for rendering). An office that runs with other ones ends
// (its display stays) and starts with these on the next use; the same ones
// again leave it running.
void SetOfficeEnvironment(const std::vector<std::string>& entries);
// Ends the private instance (documents are closed unsaved). It starts afresh on
// the next CreateOfficeApplication.
void ShutdownOffice();
// Ends the office program of the private instance at once, its display left
// running: an office that hangs or failed. The next CreateOfficeApplication
// starts a fresh one. The reason goes to the log.
void EndOffice(const std::string& reason);

// True while the private instance runs.
bool IsOfficeRunning();
// Process id of the office program (soffice.bin) of the private instance, 0 when none.
pid_t GetOfficeProcessId();
// The profile folder the private instance uses (also while it is not running;
// empty before it was first started), and its URL as the office's command line
// names it ("-env:UserInstallation=<url>").
std::string GetOfficeProfileFolder();
std::string GetOfficeProfileUrl();

// Time-outs of calls into the office, in milliseconds.
struct CallTimeouts {
    int start = 60000;   // starting and connecting the instance
    int open = 45000;    // opening a presentation
    int call = 30000;    // any other call
};
void SetCallTimeouts(const CallTimeouts& timeouts);
CallTimeouts GetCallTimeouts();

} // namespace office
