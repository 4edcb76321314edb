// The presentation program's object model on LibreOffice Impress, through UNO.
//
//   slides                      draw pages of the document
//   advance on time / time      page "Change" (1 = automatic) / "HighResDuration"
//   slide export                GraphicExportFilter, "BMP", PixelWidth/PixelHeight
//   show in a window            Presentation.IsFullScreen = false, start()
//   show view                   XSlideShowController
//   show events                 an XSlideShowListener on the controller
//   media shapes                MediaShape (MediaURL, MediaMimeType)
//   slide range                 FirstPage, or a custom show of the range
//
// Every call into the office goes through Guarded (a deadline per call).
#include "office/UnoSupport.h"

#include <com/sun/star/animations/XAnimationNode.hpp>
#include <com/sun/star/animations/XAudio.hpp>
#include <com/sun/star/animations/XCommand.hpp>
#include <com/sun/star/animations/XAnimationNodeSupplier.hpp>
#include <com/sun/star/animations/Timing.hpp>
#include <com/sun/star/animations/TransitionType.hpp>
#include <com/sun/star/awt/PosSize.hpp>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexContainer.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/deployment/XExtensionManager.hpp>
#include <com/sun/star/deployment/XPackage.hpp>
#include <com/sun/star/document/DocumentEvent.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/document/XExporter.hpp>
#include <com/sun/star/document/XFilter.hpp>
#include <com/sun/star/document/XStorageBasedDocument.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XMasterPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/embed/ElementModes.hpp>
#include <com/sun/star/embed/XStorage.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/io/XStream.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/lang/XSingleServiceFactory.hpp>
#include <com/sun/star/container/XChild.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/presentation/EffectCommands.hpp>
#include <com/sun/star/presentation/EffectNodeType.hpp>
#include <com/sun/star/presentation/XCustomPresentationSupplier.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/ui/XSidebarProvider.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/LogSink.h"
#include "platform/StrFormat.h"
#include "office/LoadInteraction.h"
#include "office/ShowTimeline.h"
#include "office/UnoSlideNotes.h"

namespace office {
namespace detail {

using namespace css;
using rtl::OUString;

namespace {

// Name of the custom show that SetShowSettings creates for a range ending before the last slide.
// GetShowSettings reports a range only for a custom show with exactly this name, and
// RemoveRangeShow looks it up by this name before each new setting.
constexpr const char* kRangeShowName = "Korvane slide range";

// Deadline for ordinary office calls, read anew on each call. Opening a file uses
// GetCallTimeouts().open instead.
int CallTimeout()
{
    return GetCallTimeouts().call;
}

// Builds one entry of a load, export or filter descriptor. The name must be ASCII, because it is
// converted with createFromAscii.
beans::PropertyValue Prop(const char* name, const uno::Any& value)
{
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// When the property's value does not convert to T (void, or another type), the value-initialized T
// comes back: 0, false or an empty string. No error is raised for that case.
template <typename T>
T GetProp(const Reference<beans::XPropertySet>& set, const char* name)
{
    T value{};
    set->getPropertyValue(OUString::createFromAscii(name)) >>= value;
    return value;
}

// The subscriber of a document's events. The pointer is cleared (under the
// lock) before its owner goes away, so a late callback finds nobody.
struct EventTarget {
    // Call holds this lock while the callback runs. Clearing events therefore waits until a
    // callback already in progress has returned.
    std::mutex mutex;
    // Not owned. ConnectEvents sets it, and ConnectEvents(nullptr), Close and KeepForReuse clear
    // it.
    CAbstractOfficeEvents* events = nullptr;

    // f runs under the target's mutex. It must not reach code that takes this same mutex again,
    // because std::mutex is not recursive.
    template <typename F>
    void Call(F&& f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (events)
            f(*events);
    }
};

// Slide number of a draw page (1-based), 0 when unknown.
int PageNumber(const Reference<drawing::XDrawPage>& page)
{
    // A page without a property set gives 0. A "Number" that is not a 16-bit integer also leaves
    // 0.
    Reference<beans::XPropertySet> set(page, uno::UNO_QUERY);
    if (!set.is())
        return 0;
    sal_Int16 number = 0;
    set->getPropertyValue("Number") >>= number;
    return number;
}

// The sound an animation node plays (its source URL); empty for other nodes.
std::string SoundOf(const Reference<animations::XAnimationNode>& node)
{
    // Only nodes with XAudio whose source converts to a string count. Any other source gives an
    // empty string, and callers read that as "no sound".
    Reference<animations::XAudio> audio(node, uno::UNO_QUERY);
    OUString url;
    if (audio.is() && (audio->getSource() >>= url))
        return ToUtf8(url);
    return {};
}

// The index of shape among the shapes of its page; -1 when it has none.
int ShapeIndexOnPage(const Reference<drawing::XShape>& shape)
{
    // The page is found through the shape's parent and must offer indexed access. Comparing
    // References tests object identity. The index follows the same page->getByIndex order as
    // GetShapes, so a media event and the shape list name a shape by the same number.
    Reference<container::XChild> child(shape, uno::UNO_QUERY);
    Reference<container::XIndexAccess> page(child.is() ? child->getParent() : nullptr, uno::UNO_QUERY);
    if (!page.is())
        return -1;
    for (sal_Int32 i = 0, n = page->getCount(); i < n; ++i) {
        Reference<drawing::XShape> other(page->getByIndex(i), uno::UNO_QUERY);
        if (other == shape)
            return i;
    }
    return -1;
}

// Calls visit with each child node of node (a container of the effect tree).
template <typename Visit>
void ForEachChildNode(const Reference<animations::XAnimationNode>& node, Visit visit)
{
    // A node without XEnumerationAccess is a leaf, and visit is never called for it. Elements that
    // are not animation nodes are skipped.
    Reference<container::XEnumerationAccess> children(node, uno::UNO_QUERY);
    if (!children.is())
        return;
    Reference<container::XEnumeration> it = children->createEnumeration();
    while (it.is() && it->hasMoreElements()) {
        Reference<animations::XAnimationNode> child(it->nextElement(), uno::UNO_QUERY);
        if (child.is())
            visit(child);
    }
}

// The sounds of the effects below node, in the order of the timeline.
void CollectEffectSounds(const Reference<animations::XAnimationNode>& node, std::vector<std::string>& sounds)
{
    // Null is accepted so that a page without a timeline can be passed straight in.
    if (!node.is())
        return;
    // A node with a sound ends the descent: its children are not visited. The walk is depth first
    // in timeline order.
    if (std::string sound = SoundOf(node); !sound.empty()) {
        // Each sound is listed once, at its first place. For example, sounds A, B, A give [A, B].
        // The linear search makes this quadratic in the number of distinct sounds.
        if (std::find(sounds.begin(), sounds.end(), sound) == sounds.end())
            sounds.push_back(std::move(sound));
        return;
    }
    ForEachChildNode(node,
                     [&](const Reference<animations::XAnimationNode>& child) { CollectEffectSounds(child, sounds); });
}

// Translates the running show's callbacks into CAbstractOfficeEvents calls through the EventTarget
// shared with DocState: slide changes, build steps, effect sounds, media commands and the end of
// the show. RunSlideShow creates it only once the controller runs, so the first slide is reported
// through ReportFirstSlide. Lock order is m_mutex before the target's mutex.
class CShowListener : public cppu::WeakImplHelper1<presentation::XSlideShowListener> {
public:
    CShowListener(std::shared_ptr<EventTarget> target, Reference<presentation::XSlideShowController> controller)
        : m_target(std::move(target)), m_controller(std::move(controller))
    {
    }

    // Called once the listener is attached: the show's first slide has usually
    // been shown before that, so its next-slide event is reported here unless a
    // real one already came.
    void ReportFirstSlide(int position)
    {
        // Holding m_mutex across the report keeps it atomic with slideTransitionStarted. A real
        // event for the first slide either came before, and this call does nothing, or comes after
        // and finds m_synthetic set.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_seenSlide)
            return;
        m_seenSlide = true;
        // Remembered with its time so that the office's own late event for the same slide can be
        // dropped once.
        m_synthetic = position;
        m_syntheticAt = std::chrono::steady_clock::now();
        m_target->Call([&](CAbstractOfficeEvents& e) { e.OnSlideShowNextSlide(position); });
    }

    // A slide asked for is always reported, even when it is the one reported
    // for the start of the show.
    void ExpectNavigation()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without this, GotoSlide to the slide reported at the start, within two seconds of it,
        // would be swallowed as the duplicate of the synthetic report.
        m_synthetic = 0;
    }

    // The show has ended (reported once, whoever notices first).
    void ReportEnd()
    {
        // exchange returns the previous value, so only the first of Exit and disposing gets past
        // this line.
        if (m_ended.exchange(true))
            return;
        m_target->Call([](CAbstractOfficeEvents& e) { e.OnSlideShowEnd(); });
    }

    // Read without m_mutex, hence the atomic. GetSlideShowView uses it to treat an ended show as
    // gone.
    bool Ended() const { return m_ended.load(); }

    // XSlideShowListener
    void SAL_CALL paused() override {}
    void SAL_CALL resumed() override {}
    // Reports the new slide's document number when its transition starts. It is 0 when the
    // controller is missing or the query throws.
    void SAL_CALL slideTransitionStarted() override
    {
        int position = 0;
        try {
            // Copied so the office is queried without holding m_mutex.
            Reference<presentation::XSlideShowController> controller = m_controller;
            if (controller.is())
                position = PageNumber(controller->getCurrentSlide());
        } catch (const uno::Exception&) {
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set even for a duplicate, so a ReportFirstSlide that runs after this reports nothing.
        m_seenSlide = true;
        // Only the first real event after a synthetic report is compared, because m_synthetic is
        // reset either way. Example: ReportFirstSlide(3) at t, then a real event for slide 3 at
        // t+0.5 s is dropped; slide 4, or slide 3 after t+2 s, is reported.
        if (m_synthetic != 0) {
            // The office's own event for the first slide, late: already reported.
            bool same = m_synthetic == position &&
                        std::chrono::steady_clock::now() - m_syntheticAt < std::chrono::seconds(2);
            m_synthetic = 0;
            if (same)
                return;
        }
        m_target->Call([&](CAbstractOfficeEvents& e) { e.OnSlideShowNextSlide(position); });
    }
    void SAL_CALL slideTransitionEnded() override {}
    void SAL_CALL slideAnimationsEnded() override {}
    void SAL_CALL slideEnded(sal_Bool) override {}
    void SAL_CALL hyperLinkClicked(const OUString&) override {}

    // XAnimationListener: an effect that starts (on a click, with or after the
    // one before it) is a build step.
    void SAL_CALL beginEvent(const Reference<animations::XAnimationNode>& node) override
    {
        // Exceptions are swallowed so that no UNO exception leaves the callback into the office.
        try {
            if (!node.is())
                return;
            // The show reports every node it starts, the sounds of effects too,
            // and the commands that play or stop a media shape.
            if (Reference<animations::XCommand> command(node, uno::UNO_QUERY); command.is())
                ReportMediaCommand(command);
            // A sound node returns after its report, so the node carrying an effect's sound is
            // never counted as a build step.
            if (const std::string sound = SoundOf(node); !sound.empty()) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Recorded so endEvent can pair the end with this sound. A node that begins
                    // again before ending gets a second entry, and each end removes one.
                    m_soundNodes.emplace_back(node, sound);
                }
                m_target->Call([&](CAbstractOfficeEvents& e) { e.OnSlideShowSound(sound, true); });
                return;
            }
            // Only the first "node-type" entry is examined. The method returns after it whatever
            // its value, so group and sequence nodes produce no build step.
            const auto data = node->getUserData();
            for (const auto& value : data) {
                if (value.Name == "node-type") {
                    sal_Int16 type = 0;
                    if ((value.Value >>= type) && (type == presentation::EffectNodeType::ON_CLICK ||
                                                   type == presentation::EffectNodeType::WITH_PREVIOUS ||
                                                   type == presentation::EffectNodeType::AFTER_PREVIOUS))
                        m_target->Call([](CAbstractOfficeEvents& e) { e.OnSlideShowNextBuild(); });
                    return;
                }
            }
        } catch (const uno::Exception&) {
        }
    }
    // Only play, stop and toggle-pause are forwarded. Other commands, and targets that are not
    // shapes found on their page, report nothing.
    void ReportMediaCommand(const Reference<animations::XCommand>& command)
    {
        namespace Commands = presentation::EffectCommands;
        MediaCommand what;
        switch (command->getCommand()) {
        case Commands::PLAY:
            what = MediaCommand::Play;
            break;
        case Commands::STOP:
            what = MediaCommand::Stop;
            break;
        case Commands::TOGGLEPAUSE:
            what = MediaCommand::TogglePause;
            break;
        default:
            return;
        }
        const int shape = ShapeIndexOnPage(Reference<drawing::XShape>(command->getTarget(), uno::UNO_QUERY));
        if (shape < 0)
            return;
        // 0 unless the command's parameter is a PropertyValue named "MediaTime" holding a number.
        // The value is passed on as read.
        double fromMs = 0;
        beans::PropertyValue parameter;
        if ((command->getParameter() >>= parameter) && parameter.Name == "MediaTime")
            parameter.Value >>= fromMs;
        m_target->Call([&](CAbstractOfficeEvents& e) { e.OnSlideShowMedia(shape, what, fromMs); });
    }

    // A sound node ends with its sound, on a stop, or with its slide. Only
    // the nodes that began a sound are looked for: other nodes cost no call.
    void SAL_CALL endEvent(const Reference<animations::XAnimationNode>& node) override
    {
        // The callback is made outside m_mutex. Only the lookup and removal are done under the
        // lock.
        try {
            std::string sound;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Checked first so that nodes ending without any sound pending cost no comparison.
                if (m_soundNodes.empty() || !node.is())
                    return;
                // Removes the first matching entry only, which pairs each end with one earlier
                // begin.
                for (auto it = m_soundNodes.begin(); it != m_soundNodes.end(); ++it)
                    if (it->first == node) {
                        sound = it->second;
                        m_soundNodes.erase(it);
                        break;
                    }
            }
            if (!sound.empty())
                m_target->Call([&](CAbstractOfficeEvents& e) { e.OnSlideShowSound(sound, false); });
        } catch (const uno::Exception&) {
        }
    }
    void SAL_CALL repeat(const Reference<animations::XAnimationNode>&, sal_Int32) override {}

    // XEventListener: the show's controller goes away when the show ends.
    void SAL_CALL disposing(const lang::EventObject&) override { ReportEnd(); }

private:
    // Shared with DocState, so callbacks reach whatever subscriber is current, or nobody once it
    // is cleared.
    std::shared_ptr<EventTarget> m_target;
    Reference<presentation::XSlideShowController> m_controller;
    std::mutex m_mutex;
    bool m_seenSlide = false;
    // Slide number of the report made by ReportFirstSlide that a real event may still duplicate. 0
    // means none is pending, since slide numbers start at 1.
    int m_synthetic = 0;
    std::chrono::steady_clock::time_point m_syntheticAt;
    std::atomic<bool> m_ended{false};
    // The sound nodes that began and did not end yet, with their sounds.
    std::vector<std::pair<Reference<animations::XAnimationNode>, std::string>> m_soundNodes;  // under m_mutex
};

// Forwards document events by name. Only "OnPrepareUnload" gets its own call, OnPresentationClose;
// every other event goes to OnOtherEvent.
class CDocumentListener : public cppu::WeakImplHelper1<document::XDocumentEventListener> {
public:
    explicit CDocumentListener(std::shared_ptr<EventTarget> target) : m_target(std::move(target)) {}

    void SAL_CALL documentEventOccured(const document::DocumentEvent& event) override
    {
        std::string name = ToUtf8(event.EventName);
        if (name == "OnPrepareUnload")
            m_target->Call([](CAbstractOfficeEvents& e) { e.OnPresentationClose(); });
        else
            m_target->Call([&](CAbstractOfficeEvents& e) { e.OnOtherEvent(name); });
    }
    void SAL_CALL disposing(const lang::EventObject&) override {}

private:
    std::shared_ptr<EventTarget> m_target;
};

// Everything about one open document; shared between the presentation object,
// its show views and the application handle that opened it.
// What the office plays of a slide before it starts counting the slide's
// advance time: its transition, then the part of its effects that the
// slide's time covers (seconds).
struct PlayedFirst {
    // Seconds of a fade transition. TransitionSeconds gives 0 for other kinds.
    double transition = 0;
    // The part of the main sequence's time that the slide's own timing covers: the known effect
    // length, the step estimate, or 0 (see AutomateClickSteps).
    double effects = 0;
    // All of the slide's effects are in effects, their length known.
    bool exact = false;
    // Added to HighResDuration by GetTiming and subtracted by SetTiming. This keeps the slide's
    // time measured from the start of its transition.
    double Seconds() const { return transition + effects; }
};

// Shared by CUnoPresentation, its show views, the application's weak list and, for a kept
// document, CDocumentShelf. mutex guards the fields read and written by several threads; Call on
// target uses target's own lock.
struct DocState {
    std::mutex mutex;
    Reference<lang::XComponent> document;
    // Generation of the connection the document was loaded through. The shelf drops documents of
    // any other generation.
    uint64_t generation = 0;
    // The path as given to Open. It is the shelf's key and the fallback for Name when the model
    // has no URL.
    std::string path;
    // Once set, Document() throws, so every presentation call fails. Prune then drops the state
    // from the application's list.
    bool closed = false;
    // The office shows one empty page for a file without slides; such a file
    // reports no slides at all.
    bool noSlides = false;
    // Created with the state and handed to both listeners. Replacing the subscriber here redirects
    // both at once.
    std::shared_ptr<EventTarget> target = std::make_shared<EventTarget>();
    rtl::Reference<CDocumentListener> documentListener;
    rtl::Reference<CShowListener> showListener;
    // Set by RunSlideShow once the show runs, and cleared by Exit and Close. Views read it anew on
    // each call, so after it is cleared their calls do nothing.
    Reference<presentation::XSlideShowController> controller;
    // The custom show standing in for a range that ends before the last slide.
    int rangeStart = 0, rangeEnd = 0;
    // Slides whose effects run by themselves: slide -> what the office plays
    // before it starts counting the slide's advance time.
    std::map<int, PlayedFirst> automated;
    // What the office warned about while opening the file.
    std::vector<std::string> loadWarnings;
    // Keeps the office's dialogs answered while the show runs.
    std::shared_ptr<void> showDialogWatch;
    // Opened hidden and read-only, and nothing of it changed since: the next
    // open of the same file in that way may take it over (CDocumentShelf).
    bool hidden = false;
    // Together with hidden and changed, decides in KeepForReuse whether Close may shelve the
    // document.
    bool readOnly = false;
    // Set without the mutex by every method that alters the document or starts a show.
    std::atomic<bool> changed{false};
};

// --- documents kept open for the next open of the same file ------------------

// Reading a presentation (the import) and converting it open the same file one
// after the other. A document that was only read is kept open when it is
// closed, and the next hidden read-only open of the same, unchanged file takes
// it over instead of loading the file again. A few documents at most are kept;
// a file changed on disk meanwhile is loaded afresh.
class CDocumentShelf {
public:
    // The file counts as unchanged only while device, inode, size and nanosecond modification time
    // all match. A replaced file (new inode) or an edit that keeps its size still differ.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // Function-local static initialization is thread-safe in C++11, so concurrent first calls
    // create a single shelf.
    static CDocumentShelf& Get()
    {
        // Never destroyed: the documents it holds are references across the
        // bridge, which must not be released while the process exits.
        static CDocumentShelf* shelf = new CDocumentShelf;
        return *shelf;
    }

    // Returns false and leaves identity untouched when stat fails. Example: tv_sec 100 and tv_nsec
    // 5 give modifiedNs 100000000005.
    static bool IdentityOf(const std::string& path, FileIdentity& identity)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return false;
        identity = {st.st_dev, st.st_ino, st.st_size,
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        return true;
    }

    // Keeps the document; false when it is not kept (the caller closes it).
    bool Put(const std::shared_ptr<DocState>& state, const FileIdentity& identity)
    {
        // Documents of other generations are dropped first, so they neither count against the
        // limit nor block their path.
        std::lock_guard<std::mutex> lock(m_mutex);
        ForgetOtherInstancesLocked(state->generation);
        // When the shelf is full, or this path is already kept, the new document is refused. The
        // copy kept first stays, and the caller closes the new one.
        if (m_kept.size() >= kMaxKept)
            return false;
        for (const Kept& k : m_kept)
            if (k.state->path == state->path)
                return false;
        m_kept.push_back({state, identity});
        return true;
    }

    // The document kept for this file, when the file is still the one it was
    // read from; null otherwise. A stale document is handed back in stale to
    // be closed.
    std::shared_ptr<DocState> Take(const std::string& path, uint64_t generation, std::shared_ptr<DocState>& stale)
    {
        FileIdentity identity;
        // Read before the lock so stat is not done while holding it. When stat fails, known is
        // false and a kept document is handed back as stale.
        const bool known = IdentityOf(path, identity);
        std::lock_guard<std::mutex> lock(m_mutex);
        ForgetOtherInstancesLocked(generation);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->state->path != path)
                continue;
            // The entry leaves the shelf in both outcomes. Put refuses a second entry per path, so
            // at most one match exists.
            Kept kept = std::move(*it);
            m_kept.erase(it);
            if (known && kept.identity == identity)
                return kept.state;
            stale = kept.state;
            return nullptr;
        }
        return nullptr;
    }

private:
    struct Kept {
        std::shared_ptr<DocState> state;
        FileIdentity identity;
    };
    // Limits how many read-only documents stay open in the office at once.
    static constexpr size_t kMaxKept = 4;

    // Documents of an instance that has ended went with it.
    void ForgetOtherInstancesLocked(uint64_t generation)
    {
        m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                    [generation](const Kept& k) { return k.state->generation != generation; }),
                     m_kept.end());
    }

    std::mutex m_mutex;
    std::vector<Kept> m_kept;
};

// --- slides of a file, counted from the file itself --------------------------

int CountSlidesInXml(const char* data, size_t size, bool ooxml)
{
    // parse_minimal skips what slide counting does not need. -1 tells the caller the XML could not
    // be parsed.
    pugi::xml_document xml;
    if (!xml.load_buffer(data, size, pugi::parse_minimal))
        return -1;
    int count = 0;
    // Keeps the part after the last colon, so any namespace prefix matches (p:sldId, draw:page).
    auto localName = [](const char* name) {
        const char* colon = strrchr(name, ':');
        return colon ? colon + 1 : name;
    };
    struct Walker : pugi::xml_tree_walker {
        bool ooxml = false;
        int* count = nullptr;
        decltype(localName)* local = nullptr;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() != pugi::node_element)
                return true;
            const char* name = (*local)(node.name());
            const char* parent = (*local)(node.parent().name());
            // OOXML counts sldId elements whose parent is sldIdLst; ODF counts page elements whose
            // parent is presentation. Example: a sldIdLst with two sldId children gives 2.
            if (ooxml ? (strcmp(name, "sldId") == 0 && strcmp(parent, "sldIdLst") == 0)
                      : (strcmp(name, "page") == 0 && strcmp(parent, "presentation") == 0))
                ++*count;
            return true;
        }
    } walker;
    walker.ooxml = ooxml;
    walker.count = &count;
    walker.local = &localName;
    xml.traverse(walker);
    return count;
}

// Reads stream block by block into sink(bytes, count) until its end, or until
// at least limit bytes were read, and closes it.
template <typename Sink>
void ReadStream(const Reference<io::XInputStream>& stream, size_t limit, Sink sink)
{
    // The Sequence is reused: readBytes refills it in blocks of up to 65536 bytes. The limit is
    // checked before each read, so the last block may pass it.
    uno::Sequence<sal_Int8> buffer;
    for (size_t total = 0; total < limit;) {
        const sal_Int32 got = stream->readBytes(buffer, 65536);
        if (got <= 0)
            break;
        sink(reinterpret_cast<const char*>(buffer.getConstArray()), static_cast<size_t>(got));
        total += static_cast<size_t>(got);
    }
    stream->closeInput();
}

std::string ReadPackageEntry(const Reference<uno::XComponentContext>& context, const OUString& url,
                             const char* entry)
{
    // ZipFileAccess opens the package at url. UNO_QUERY_THROW throws when no service comes back
    // with XNameAccess.
    Reference<lang::XMultiComponentFactory> factory = context->getServiceManager();
    auto arguments = Seq<uno::Any>({uno::Any(url)});
    Reference<container::XNameAccess> zip(factory->createInstanceWithArgumentsAndContext(
                                              "com.sun.star.packages.zip.ZipFileAccess", arguments, context),
                                          uno::UNO_QUERY_THROW);
    OUString name = OUString::createFromAscii(entry);
    // A missing entry gives an empty string, and SlidesDeclaredByFile then tries the next layout.
    if (!zip->hasByName(name))
        return std::string();
    Reference<io::XInputStream> stream;
    zip->getByName(name) >>= stream;
    if (!stream.is())
        return std::string();
    std::string text;
    // Caps the entry read at 64 MiB.
    constexpr size_t kLimit = 64u << 20;
    ReadStream(stream, kLimit, [&](const char* bytes, size_t count) { text.append(bytes, count); });
    return text;
}

// Number of slides the file itself declares, or -1 when it cannot tell (a
// binary PowerPoint file, or a package it cannot read).
int SlidesDeclaredByFile(const Reference<uno::XComponentContext>& context, const std::string& path)
{
    // A file that cannot be stat'ed counts as unknown, and an empty file declares no slides.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    if (st.st_size == 0)
        return 0;
    char head[8] = {};
    {
        std::ifstream in(path, std::ios::binary);
        in.read(head, sizeof head);
    }
    // "PK" starts a zip package. PowerPoint's presentation.xml is tried first, then ODF's
    // content.xml; neither found gives -1.
    if (head[0] == 'P' && head[1] == 'K') {
        OUString url = PathToUrl(path);
        std::string xml = ReadPackageEntry(context, url, "ppt/presentation.xml");
        if (!xml.empty())
            return CountSlidesInXml(xml.data(), xml.size(), true);
        xml = ReadPackageEntry(context, url, "content.xml");
        if (!xml.empty())
            return CountSlidesInXml(xml.data(), xml.size(), false);
        return -1;
    }
    // A file starting with '<', or with the first two bytes of a UTF-8 byte order mark, is read
    // whole as flat ODF XML. Any other start, such as a binary PowerPoint file, gives -1.
    if (head[0] == '<' || (static_cast<unsigned char>(head[0]) == 0xEF && head[1] == '\xBB')) {
        std::ifstream in(path, std::ios::binary);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return CountSlidesInXml(xml.data(), xml.size(), false);
    }
    return -1;
}

// --- show view ---------------------------------------------------------------

class CUnoSlideShowView : public CAbstractSlideShowView {
public:
    // Holds only the shared state. Several views of one show may exist, and each call reads the
    // current controller.
    explicit CUnoSlideShowView(std::shared_ptr<DocState> state) : m_state(std::move(state)) {}

    // 2 pauses, 1 resumes, and other values are ignored. These are the values GetState returns.
    void SetState(int state) override
    {
        auto controller = Controller();
        Guarded("SlideShowView.State", CallTimeout(), [&] {
            if (!controller.is())
                return;
            if (state == 2)
                controller->pause();
            else if (state == 1)
                controller->resume();
        });
    }

    int GetState() override
    {
        auto controller = Controller();
        // 0 when no show runs, 2 when paused, 1 when playing.
        return GuardedValue<int>("SlideShowView.State", CallTimeout(), [&] {
            if (!controller.is() || !controller->isRunning())
                return 0;
            return controller->isPaused() ? 2 : 1;
        });
    }

    void Next() override
    {
        auto controller = Controller();
        // gotoNextEffect plays the slide's next effect, or moves on when none is left.
        Guarded("SlideShowView.Next", CallTimeout(), [&] {
            if (controller.is())
                controller->gotoNextEffect();
        });
    }

    void GotoSlide(int index, bool) override
    {
        {
            // Done before navigating, so the transition this causes is reported even when it
            // matches the synthetic first-slide report.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (m_state->showListener.is())
                m_state->showListener->ExpectNavigation();
        }
        auto controller = Controller();
        Reference<lang::XComponent> document = Document();
        Guarded("SlideShowView.GotoSlide", CallTimeout(), [&] {
            if (!controller.is())
                return;
            Reference<drawing::XDrawPages> pages =
                Reference<drawing::XDrawPagesSupplier>(document, uno::UNO_QUERY_THROW)->getDrawPages();
            // The slide's place in the show; a slide outside the show's range
            // makes the show start over instead.
            sal_Int32 at = -1;
            // index is the document's 1-based slide; at is its place among the controller's
            // slides, which a custom show may restrict. Example: range show of slides 3 to 5,
            // index 4 gives at 1; index 2 is not in the show, so the show restarts.
            if (index >= 1 && index <= pages->getCount()) {
                Reference<drawing::XDrawPage> page(pages->getByIndex(index - 1), uno::UNO_QUERY);
                for (sal_Int32 i = 0, n = controller->getSlideCount(); i < n && at < 0; ++i)
                    if (controller->getSlideByIndex(i) == page)
                        at = i;
            }
            if (at >= 0)
                controller->gotoSlideIndex(at);
            else
                controller->gotoFirstSlide();
            // Navigating also resumes a paused show.
            if (controller->isPaused())
                controller->resume();
        });
    }

    void Exit() override
    {
        // Copied under the lock so that ending the show, an office call, runs without holding it.
        rtl::Reference<CShowListener> listener;
        Reference<lang::XComponent> document;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            listener = m_state->showListener;
            document = m_state->document;
        }
        Guarded("SlideShowView.Exit", CallTimeout(), [&] {
            Reference<presentation::XPresentationSupplier> supplier(document, uno::UNO_QUERY);
            if (supplier.is())
                supplier->getPresentation()->end();
        });
        // Reported directly as well as through disposing; ReportEnd's flag lets only the first
        // report through.
        if (listener.is())
            listener->ReportEnd();
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Clearing the controller makes the views and GetSlideShowView see no show. showListener
        // stays set, so this document is no longer shelved by KeepForReuse.
        m_state->controller.clear();
        m_state->showDialogWatch.reset();
    }

    int CurrentShowPosition() override
    {
        auto controller = Controller();
        return GuardedValue<int>("SlideShowView.CurrentShowPosition", CallTimeout(), [&] {
            if (!controller.is() || !controller->isRunning())
                return 0;
            // The document slide number of the current slide, not its place in a custom show.
            return PageNumber(controller->getCurrentSlide());
        });
    }

    bool IsRunning() override
    {
        auto controller = Controller();
        return GuardedValue<bool>("SlideShowView.IsRunning", CallTimeout(),
                                  [&] { return controller.is() && controller->isRunning(); });
    }

private:
    // Copies under the lock so that office calls are made without holding DocState's mutex. Unlike
    // CUnoPresentation::Document, this Document does not throw on a closed state.
    Reference<presentation::XSlideShowController> Controller()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->controller;
    }
    Reference<lang::XComponent> Document()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->document;
    }

    std::shared_ptr<DocState> m_state;
};

// --- presentation ------------------------------------------------------------

class CUnoPresentation : public CAbstractPresentation {
public:
    explicit CUnoPresentation(std::shared_ptr<DocState> state) : m_state(std::move(state)) {}
    // Disconnects the subscriber and removes the document listener. Exceptions are swallowed
    // because a destructor must not throw.
    ~CUnoPresentation() override
    {
        try {
            ConnectEvents(nullptr);
        } catch (...) {
        }
    }

    std::string Name() override
    {
        auto doc = Document();
        return GuardedValue<std::string>("Presentation.Name", CallTimeout(), [&] {
            // Uses the model's URL when it has one, otherwise the opened path, and keeps the part
            // after the last slash. Example: "/a/b/deck.pptx" gives "deck.pptx".
            std::string url = ToUtf8(Reference<frame::XModel>(doc, uno::UNO_QUERY_THROW)->getURL());
            std::string path = url.empty() ? m_state->path : UrlToPath(FromUtf8(url));
            auto slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        });
    }

    std::string Path() override
    {
        // The folder without its trailing slash. Example: "/a/b/deck.pptx" gives "/a/b";
        // "/deck.pptx" and a path without a slash both give "".
        std::string path = m_state->path;
        auto slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }

    std::vector<std::string> LoadWarnings() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->loadWarnings;
    }

    int SlideCount() override
    {
        if (m_state->noSlides)
            return 0;
        return GuardedValue<int>("Slides.Count", CallTimeout(), [&] { return Pages()->getCount(); });
    }

    std::string SlideName(int slide) override
    {
        return GuardedValue<std::string>("Slide.Name", CallTimeout(), [&] {
            return ToUtf8(Reference<container::XNamed>(Page(slide), uno::UNO_QUERY_THROW)->getName());
        });
    }

    SlideTiming GetTiming(int slide) override
    {
        // Read before the guarded call, because PlayedBeforeCount takes DocState's mutex.
        const double automatic = PlayedBeforeCount(slide).Seconds();
        return GuardedValue<SlideTiming>("SlideShowTransition", CallTimeout(), [&] {
            Reference<beans::XPropertySet> page(Page(slide), uno::UNO_QUERY_THROW);
            SlideTiming timing;
            timing.advanceOnTime = GetProp<sal_Int32>(page, "Change") == 1;
            timing.advanceTime = GetProp<double>(page, "HighResDuration");
            // Reports the time from the start of the transition. Example: HighResDuration 2 s,
            // fade 1 s and counted effects 3 s give 6 s. SetTiming undoes exactly this.
            if (timing.advanceOnTime)
                timing.advanceTime += automatic;
            return timing;
        });
    }

    void SetTiming(int slide, const SlideTiming& timing) override
    {
        m_state->changed = true;
        const PlayedFirst played = PlayedBeforeCount(slide);
        const double automatic = played.Seconds();
        Guarded("SlideShowTransition", CallTimeout(), [&] {
            Reference<beans::XPropertySet> page(Page(slide), uno::UNO_QUERY_THROW);
            // Other advance modes are kept: only a timed advance (1) is switched off when timing
            // no longer asks for one.
            sal_Int32 change = GetProp<sal_Int32>(page, "Change");
            if (timing.advanceOnTime)
                change = 1;
            else if (change == 1)
                change = 0;
            page->setPropertyValue("Change", uno::Any(change));
            // The office starts counting once the slide's transition and
            // effects are over; the slide's time counts from the start of its
            // transition.
            double seconds = std::max(0.0, timing.advanceTime - (timing.advanceOnTime ? automatic : 0.0));
            // A 1 ms tolerance keeps rounding from raising the trace; adding 0.5 before the cast
            // rounds the milliseconds.
            if (timing.advanceOnTime && automatic > timing.advanceTime + 0.001)
                platform::SinkTrace("\tSlide %d lasts %d ms longer than its timing: its transition/effects take "
                                    "%.2f s (transition %.2f s, effects %.2f s), its timing %.2f s",
                                    slide, static_cast<int>((automatic - timing.advanceTime) * 1000.0 + 0.5),
                                    automatic, played.transition, played.effects, timing.advanceTime);
            page->setPropertyValue("HighResDuration", uno::Any(seconds));
        });
    }

    int AutomateClickSteps(int slide, double secondsPerStep, bool deckTiming) override
    {
        m_state->changed = true;
        // Read before the timeline changes, so the slide's time as seen through its previous entry
        // in automated is reapplied through the new one at the end.
        SlideTiming timing = GetTiming(slide);
        const double step = std::max(0.0, secondsPerStep);
        int steps = 0;
        std::optional<double> effects;
        double transition = 0;
        Guarded("Slide.TimeLine", CallTimeout(), [&] {
            Reference<animations::XAnimationNodeSupplier> supplier(Page(slide), uno::UNO_QUERY_THROW);
            Reference<animations::XAnimationNode> root = supplier->getAnimationNode();
            // The timeline is changed before MainSequenceSeconds runs, because that length is
            // known only once no group waits for a click.
            steps = AutomateClicks(root, step);
            effects = MainSequenceSeconds(root);
            transition = TransitionSeconds(Reference<beans::XPropertySet>(supplier, uno::UNO_QUERY_THROW));
        });
        // The office counts a slide's advance time from the end of its
        // transition and main sequence. The slide's time counts from the start
        // of its transition, whatever the format; what the format counts it
        // from decides how much of the effects' time it covers.
        double counted = 0;
        // With deck timing in the office's own format, counted stays 0: the office already counts
        // from the end of the effects.
        if (!deckTiming || TimesFromSlideStart()) {
            // With no known effect length, steps × step is the estimate. Example: 3 steps at 2 s
            // count 6 s, and exact stays false.
            counted = effects ? *effects : steps * step;
            if (!effects)
                platform::SinkTrace("\tThe effects of slide %d have no length known before the show", slide);
        }
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // exact only when the known effect length fits within what is counted (1 ms
            // tolerance). With counted 0 this means the effects are known to last 0 s.
            m_state->automated[slide] = PlayedFirst{transition, counted, effects && *effects <= counted + 0.001};
        }
        // Reapplies the earlier timing, so the stored HighResDuration now subtracts this slide's
        // transition and counted effects.
        SetTiming(slide, timing);
        return steps;
    }

    bool IsAdvanceTimeExact(int slide) override
    {
        if (!PlayedBeforeCount(slide).exact)
            return false;
        // The office's own wait after the transition and effects: where it is
        // this short, a slide change at the slide's time could cut into them
        // when the office starts them a little late.
        constexpr double kWaitAfterEffects = 0.2;
        // Example: a 6 s slide with 5.9 s played first keeps 0.1 s of HighResDuration, below the
        // 0.2 s wait, so this gives false.
        return GuardedValue<bool>("SlideShowTransition", CallTimeout(), [&] {
            Reference<beans::XPropertySet> page(Page(slide), uno::UNO_QUERY_THROW);
            return GetProp<sal_Int32>(page, "Change") == 1 &&
                   GetProp<double>(page, "HighResDuration") >= kWaitAfterEffects;
        });
    }

    // Counts the effect nodes of the main sequence only; interactive sequences add nothing. A
    // failure is traced rather than thrown, and the count as it stands is returned.
    int CountTriggeredEffects(int slide) override
    {
        int count = 0;
        try {
            Guarded("Slide.TimeLine", CallTimeout(), [&] {
                Reference<animations::XAnimationNodeSupplier> supplier(Page(slide), uno::UNO_QUERY_THROW);
                Reference<animations::XAnimationNode> root = supplier->getAnimationNode();
                if (root.is())
                    CountEffects(root, false, count);
            });
        } catch (const COfficeError& e) {
            platform::SinkTrace("\tCounting the effects of slide %d stopped: %s", slide, e.what());
        }
        return count;
    }

    PageSize GetPageSize() override
    {
        return GuardedValue<PageSize>("PageSetup", CallTimeout(), [&] {
            Reference<drawing::XDrawPages> pages = Pages();
            Reference<beans::XPropertySet> page(pages->getByIndex(0), uno::UNO_QUERY_THROW);
            PageSize size;
            // Page sizes are in 1/100 mm; 72/2540 converts them to points. Example: 25400 gives
            // 720 pt.
            size.width = GetProp<sal_Int32>(page, "Width") * 72.0 / 2540.0;
            size.height = GetProp<sal_Int32>(page, "Height") * 72.0 / 2540.0;
            return size;
        });
    }

    void SetPageSize(const PageSize& size) override
    {
        m_state->changed = true;
        // Written as !(x > 0) so NaN is rejected along with zero and negatives.
        if (!(size.width > 0) || !(size.height > 0))
            throw COfficeError("PageSetup: invalid slide size");
        Guarded("PageSetup", CallTimeout(), [&] {
            // Points to 1/100 mm, rounded to the nearest unit. Example: 720 pt gives 25400.
            sal_Int32 width = static_cast<sal_Int32>(size.width * 2540.0 / 72.0 + 0.5);
            sal_Int32 height = static_cast<sal_Int32>(size.height * 2540.0 / 72.0 + 0.5);
            // One page carries the size of all pages and masters.
            Reference<beans::XPropertySet> page(Pages()->getByIndex(0), uno::UNO_QUERY_THROW);
            page->setPropertyValue("Width", uno::Any(width));
            page->setPropertyValue("Height", uno::Any(height));
        });
    }

    void ExportSlide(int slide, const std::string& path, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            throw COfficeError("Slide.Export: invalid picture size");
        // A live connection is needed for its service manager to create the export filter.
        Connection connection = Connect();
        OUString url = PathToUrl(path);
        Guarded("Slide.Export", CallTimeout(), [&] {
            Reference<document::XExporter> exporter(
                connection.context->getServiceManager()->createInstanceWithContext(
                    "com.sun.star.drawing.GraphicExportFilter", connection.context),
                uno::UNO_QUERY_THROW);
            // The filter's source is the one page, so only that slide is written, as BMP at the
            // given pixel size.
            exporter->setSourceDocument(Reference<lang::XComponent>(Page(slide), uno::UNO_QUERY_THROW));
            auto filterData = Seq<beans::PropertyValue>({Prop("PixelWidth", uno::Any(sal_Int32(width))),
                                                         Prop("PixelHeight", uno::Any(sal_Int32(height)))});
            auto descriptor = Seq<beans::PropertyValue>({Prop("URL", uno::Any(url)),
                                                         Prop("FilterName", uno::Any(OUString("BMP"))),
                                                         Prop("FilterData", uno::Any(filterData))});
            // A false result from filter becomes an error instead of a missing file.
            if (!Reference<document::XFilter>(exporter, uno::UNO_QUERY_THROW)->filter(descriptor))
                throw COfficeError("the export filter failed");
        });
    }

    void AddBlankSlide(int index) override
    {
        m_state->changed = true;
        Guarded("Slides.Add", CallTimeout(), [&] {
            Reference<drawing::XDrawPages> pages = Pages();
            sal_Int32 count = pages->getCount();
            if (m_state->noSlides) {
                // The office's stand-in page becomes the blank slide.
                m_state->noSlides = false;
                ClearPage(pages->getByIndex(0));
                return;
            }
            // A new page goes after the page with the given 0-based index, so the
            // first place cannot be taken; presentations only ever append.
            sal_Int32 at = std::clamp<sal_Int32>(index, 2, count + 1);
            Reference<drawing::XDrawPage> page = pages->insertNewByIndex(at - 2);
            ClearPage(uno::Any(page));
        });
        // A custom show of a range keeps covering the same slides, and the
        // automated steps stay with their slides.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Entries at or after index move up one. Example: automated slides {2, 5} and index 4
        // become {2, 6}.
        std::map<int, PlayedFirst> shifted;
        for (const auto& [slide, entry] : m_state->automated)
            shifted[slide >= index ? slide + 1 : slide] = entry;
        m_state->automated = std::move(shifted);
        if (m_state->rangeEnd >= index)
            ++m_state->rangeEnd;
        if (m_state->rangeStart >= index)
            ++m_state->rangeStart;
    }

    std::vector<ShapeInfo> GetShapes(int slide) override
    {
        return GuardedValue<std::vector<ShapeInfo>>("Slide.Shapes", CallTimeout(), [&] {
            std::vector<ShapeInfo> result;
            Reference<drawing::XDrawPage> page = Page(slide);
            // One entry per page element in page order, a default one for any element that is not
            // a shape. Indices then match ShapeIndexOnPage's media reports.
            for (sal_Int32 i = 0, n = page->getCount(); i < n; ++i) {
                Reference<drawing::XShape> shape(page->getByIndex(i), uno::UNO_QUERY);
                ShapeInfo info;
                if (shape.is()) {
                    const awt::Point position = shape->getPosition();
                    const awt::Size size = shape->getSize();
                    info.left = position.X * 72.0 / 2540.0;
                    info.top = position.Y * 72.0 / 2540.0;
                    info.width = size.Width * 72.0 / 2540.0;
                    info.height = size.Height * 72.0 / 2540.0;
                    std::string type = ToUtf8(shape->getShapeType());
                    // Media shapes are recognised by the end of their shape type name. MediaTypeOf
                    // decides sound or movie from the MIME type, then from the URL.
                    if (type.ends_with(".MediaShape")) {
                        info.isMedia = true;
                        Reference<beans::XPropertySet> set(shape, uno::UNO_QUERY_THROW);
                        std::string mime = ToUtf8(GetProp<OUString>(set, "MediaMimeType"));
                        std::string mediaUrl = ToUtf8(GetProp<OUString>(set, "MediaURL"));
                        info.mediaType = MediaTypeOf(mime, mediaUrl);
                        // Loop is read only where the shape offers it; otherwise it keeps
                        // ShapeInfo's default.
                        if (set->getPropertySetInfo()->hasPropertyByName("Loop"))
                            info.loop = GetProp<bool>(set, "Loop");
                        // A file: URL is a linked file, and its local path serves both as link
                        // source and as playable file.
                        if (mediaUrl.starts_with("file:")) {
                            info.hasLink = true;
                            info.linkSource = UrlToPath(FromUtf8(mediaUrl));
                            info.mediaFile = info.linkSource;
                        } else if (set->getPropertySetInfo()->hasPropertyByName("PrivateTempFileURL")) {
                            // Embedded media: the office keeps a copy in a file
                            // of its own while the document is open.
                            const std::string copy = ToUtf8(GetProp<OUString>(set, "PrivateTempFileURL"));
                            if (copy.starts_with("file:"))
                                info.mediaFile = UrlToPath(FromUtf8(copy));
                        }
                    }
                }
                result.push_back(info);
            }
            return result;
        });
    }

    SlideNotes GetSlideNotes(int slide) override
    {
        return GuardedValue<SlideNotes>("Slide.NotesPage", CallTimeout(), [&] { return ReadSlideNotes(Page(slide)); });
    }

    SlideSounds GetSlideSounds(int slide) override
    {
        return GuardedValue<SlideSounds>("Slide.Sounds", CallTimeout(), [&] {
            SlideSounds sounds;
            Reference<beans::XPropertySet> page(Page(slide), uno::UNO_QUERY_THROW);
            Reference<beans::XPropertySetInfo> info = page->getPropertySetInfo();
            // "Sound" holds the sound's URL, or true for a transition that
            // stops the sound playing.
            if (info.is() && info->hasPropertyByName("Sound")) {
                const uno::Any sound = page->getPropertyValue("Sound");
                OUString url;
                bool stop = false;
                if (sound >>= url)
                    sounds.transition = ToUtf8(url);
                else if (sound >>= stop)
                    sounds.stopsSound = stop;
            }
            // Looping is read only when there is a transition sound to loop.
            if (!sounds.transition.empty() && info->hasPropertyByName("LoopSound"))
                sounds.transitionLoops = GetProp<bool>(page, "LoopSound");
            Reference<animations::XAnimationNodeSupplier> supplier(page, uno::UNO_QUERY);
            if (supplier.is())
                CollectEffectSounds(supplier->getAnimationNode(), sounds.effects);
            return sounds;
        });
    }

    std::string SoundFile(const std::string& url, const std::string& folder) override
    {
        // Linked sounds are used where they are; nothing is copied.
        if (url.starts_with("file:"))
            return UrlToPath(FromUtf8(url));
        static constexpr std::string_view kPackage = "vnd.sun.star.Package:";
        // Any scheme other than file: and the package scheme gives "".
        if (!url.starts_with(kPackage))
            return {};
        auto doc = Document();
        return GuardedValue<std::string>("DocumentStorage", CallTimeout(), [&] {
            // A sound inside the document: its stream in the document's
            // storage, copied out under its own name.
            Reference<document::XStorageBasedDocument> based(doc, uno::UNO_QUERY_THROW);
            Reference<embed::XStorage> storage = based->getDocumentStorage();
            // Example: "vnd.sun.star.Package:Media/a.wav" opens the storage "Media", then its
            // stream "a.wav". A path ending in a slash leaves rest empty and gives "".
            std::string rest = url.substr(kPackage.size());
            while (rest.starts_with("/"))
                rest.erase(0, 1);
            for (size_t slash = rest.find('/'); storage.is() && slash != std::string::npos; slash = rest.find('/')) {
                storage = storage->openStorageElement(FromUtf8(rest.substr(0, slash)), embed::ElementModes::READ);
                rest.erase(0, slash + 1);
            }
            if (!storage.is() || rest.empty())
                return std::string();
            Reference<io::XStream> stream = storage->openStreamElement(FromUtf8(rest), embed::ElementModes::READ);
            Reference<io::XInputStream> input = stream.is() ? stream->getInputStream() : nullptr;
            if (!input.is())
                return std::string();
            // folder is prefixed as is, so it must end with a separator. The hash of the whole URL
            // keeps equal names from different places apart.
            const std::string path = folder + "sound_" + std::to_string(std::hash<std::string>()(url)) + "_" + rest;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            ReadStream(input, SIZE_MAX, [&](const char* bytes, size_t count) {
                out.write(bytes, static_cast<std::streamsize>(count));
            });
            out.close();
            // "" when the copy could not be written completely.
            return out ? path : std::string();
        });
    }

    ShowSettings GetShowSettings() override
    {
        // Counted before the guarded call, since SlideCount runs its own guarded call.
        int count = SlideCount();
        int rangeStart, rangeEnd;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            rangeStart = m_state->rangeStart;
            rangeEnd = m_state->rangeEnd;
        }
        return GuardedValue<ShowSettings>("SlideShowSettings", CallTimeout(), [&] {
            Reference<beans::XPropertySet> show = Show();
            ShowSettings settings;
            settings.loopUntilStopped = GetProp<bool>(show, "IsEndless");
            settings.startingSlide = 1;
            settings.endingSlide = count;
            std::string custom = ToUtf8(GetProp<OUString>(show, "CustomShow"));
            bool all = GetProp<bool>(show, "IsShowAll");
            // The range show counts only while this handle still knows its bounds; otherwise a
            // custom show not showing all is reported as a named show.
            if (!custom.empty() && custom == kRangeShowName && rangeStart > 0) {
                settings.rangeType = RangeType::Range;
                settings.startingSlide = rangeStart;
                settings.endingSlide = rangeEnd;
            } else if (!custom.empty() && !all) {
                settings.rangeType = RangeType::NamedShow;
            } else if (!all) {
                // A FirstPage naming a slide gives a range from it to the last slide. An unknown
                // name leaves "all".
                OUString first = GetProp<OUString>(show, "FirstPage");
                int number = first.isEmpty() ? 0 : PageNumberByName(first);
                if (number > 0) {
                    settings.rangeType = RangeType::Range;
                    settings.startingSlide = number;
                }
            }
            return settings;
        });
    }

    void SetShowSettings(const ShowSettings& settings) override
    {
        m_state->changed = true;
        int count = SlideCount();
        Guarded("SlideShowSettings", CallTimeout(), [&] {
            Reference<beans::XPropertySet> show = Show();
            show->setPropertyValue("IsEndless", uno::Any(settings.loopUntilStopped));
            // Loop-until-stopped is still written for a named show.
            if (settings.rangeType == RangeType::NamedShow)
                return;  // only ever read: the office keeps its own named show
            // The old range show goes first, so each setting starts from "all slides" without a
            // custom show.
            RemoveRangeShow();
            show->setPropertyValue("CustomShow", uno::Any(OUString()));
            // Example with 10 slides: 3 to 10 sets FirstPage to slide 3's name, 3 to 5 builds the
            // range show, and 1 to 10 shows all. With 0 slides, both bounds clamp to 1.
            int start = std::clamp(settings.startingSlide, 1, std::max(1, count));
            int end = std::clamp(settings.endingSlide, start, std::max(1, count));
            if (settings.rangeType == RangeType::All || (start == 1 && end == count)) {
                show->setPropertyValue("IsShowAll", uno::Any(true));
                show->setPropertyValue("FirstPage", uno::Any(OUString()));
                return;
            }
            show->setPropertyValue("IsShowAll", uno::Any(false));
            if (end == count) {
                Reference<container::XNamed> page(Pages()->getByIndex(start - 1), uno::UNO_QUERY_THROW);
                show->setPropertyValue("FirstPage", uno::Any(page->getName()));
                return;
            }
            // A range that ends early: the office only knows "from a slide to the
            // end", so the range becomes a custom show of its own.
            Reference<presentation::XCustomPresentationSupplier> supplier(Document(), uno::UNO_QUERY_THROW);
            Reference<container::XNameContainer> shows = supplier->getCustomPresentations();
            Reference<lang::XSingleServiceFactory> factory(shows, uno::UNO_QUERY_THROW);
            Reference<container::XIndexContainer> custom(factory->createInstance(), uno::UNO_QUERY_THROW);
            Reference<drawing::XDrawPages> pages = Pages();
            // The custom show holds the range's pages in slide order.
            for (int i = start; i <= end; ++i)
                custom->insertByIndex(custom->getCount(), pages->getByIndex(i - 1));
            shows->insertByName(OUString::createFromAscii(kRangeShowName), uno::Any(custom));
            show->setPropertyValue("CustomShow", uno::Any(OUString::createFromAscii(kRangeShowName)));
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->rangeStart = start;
            m_state->rangeEnd = end;
        });
    }

    int ConnectEvents(CAbstractOfficeEvents* events) override
    {
        {
            // Replaced before anything else, so a callback after this reaches the new subscriber,
            // or nobody.
            std::lock_guard<std::mutex> lock(m_state->target->mutex);
            m_state->target->events = events;
        }
        // Disconnecting always returns 0. A failure to remove the listener is ignored.
        if (!events) {
            rtl::Reference<CDocumentListener> listener;
            Reference<lang::XComponent> document;
            {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                listener = m_state->documentListener;
                m_state->documentListener.clear();
                document = m_state->document;
            }
            if (listener.is() && document.is() && !m_state->closed) {
                try {
                    Guarded("removeDocumentEventListener", CallTimeout(), [&] {
                        Reference<document::XDocumentEventBroadcaster> b(document, uno::UNO_QUERY);
                        if (b.is())
                            b->removeDocumentEventListener(Reference<document::XDocumentEventListener>(listener.get()));
                    });
                } catch (const COfficeError&) {
                }
            }
            return 0;
        }
        // Results: 0 connected or already connected, 1 when the document has no event broadcaster,
        // 3 when adding the listener failed.
        Reference<document::XDocumentEventBroadcaster> broadcaster(Document(), uno::UNO_QUERY);
        if (!broadcaster.is())
            return 1;
        rtl::Reference<CDocumentListener> listener;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // One document listener per document: a second connect only swaps the subscriber in
            // target.
            if (m_state->documentListener.is())
                return 0;
            listener = new CDocumentListener(m_state->target);
            m_state->documentListener = listener;
        }
        try {
            Guarded("addDocumentEventListener", CallTimeout(),
                    [&] { broadcaster->addDocumentEventListener(Reference<document::XDocumentEventListener>(listener.get())); });
        } catch (const COfficeError&) {
            return 3;
        }
        return 0;
    }

    std::unique_ptr<CAbstractSlideShowView> RunSlideShow() override
    {
        // Marked changed so that a document that ran a show is never shelved.
        m_state->changed = true;
        auto document = Document();
        Reference<presentation::XPresentation2> presentation;
        Reference<presentation::XSlideShowController> controller;
        // Whatever the office asks while the show runs is answered (or ends the
        // show) at once: nobody is there to click.
        auto dialogWatch = WatchDialogs();
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->showDialogWatch = dialogWatch;
        }
        Guarded("SlideShowSettings.Run", CallTimeout(), [&] {
            Reference<frame::XModel> model(document, uno::UNO_QUERY_THROW);
            Reference<frame::XFrame> frame = model->getCurrentController()->getFrame();
            Reference<awt::XWindow> window = frame->getContainerWindow();
            // The show fills the document's view area; nothing else may share
            // the frame: no sidebar, no tool or status bars.
            Reference<frame::XController2> controller2(model->getCurrentController(), uno::UNO_QUERY);
            if (controller2.is()) {
                try {
                    Reference<ui::XSidebarProvider> sidebar = controller2->getSidebar();
                    if (sidebar.is())
                        sidebar->setVisible(false);
                } catch (const uno::Exception&) {
                }
            }
            Reference<beans::XPropertySet> frameProps(frame, uno::UNO_QUERY);
            if (frameProps.is()) {
                Reference<frame::XLayoutManager> layout;
                frameProps->getPropertyValue("LayoutManager") >>= layout;
                if (layout.is())
                    layout->setVisible(false);
            }
            // The container window is made visible, since a hidden document has no visible area to
            // show in.
            window->setVisible(true);

            presentation.set(Reference<presentation::XPresentationSupplier>(document, uno::UNO_QUERY_THROW)
                                 ->getPresentation(),
                             uno::UNO_QUERY_THROW);
            Reference<beans::XPropertySet> show(presentation, uno::UNO_QUERY_THROW);
            // A windowed show without mouse or navigator, with effects enabled.
            show->setPropertyValue("IsFullScreen", uno::Any(false));
            show->setPropertyValue("IsAutomatic", uno::Any(false));  // "manual" off: slide timings count
            // IsAlwaysOnTop is left alone: changing it makes the office wait for
            // a window manager that its private display does not have.
            show->setPropertyValue("IsMouseVisible", uno::Any(false));
            show->setPropertyValue("StartWithNavigator", uno::Any(false));
            show->setPropertyValue("AllowAnimations", uno::Any(true));
            presentation->start();
        });
        // The controller appears once the show has been set up.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CallTimeout());
        while (!controller.is()) {
            Guarded("SlideShowWindow", CallTimeout(), [&] {
                Reference<presentation::XSlideShowController> c = presentation->getController();
                if (c.is() && c->isRunning())
                    controller = c;
            });
            if (controller.is())
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                m_state->showDialogWatch.reset();
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Created and stored only after the controller runs, so views and GetSlideShowView never
        // see a listener without its controller.
        rtl::Reference<CShowListener> listener(new CShowListener(m_state->target, controller));
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->controller = controller;
            m_state->showListener = listener;
        }
        // The begin is reported before the listener is attached, so it comes before any slide
        // event.
        m_state->target->Call([](CAbstractOfficeEvents& e) { e.OnSlideShowBegin(); });
        int position = 0;
        Guarded("SlideShowView", CallTimeout(), [&] {
            controller->addSlideShowListener(Reference<presentation::XSlideShowListener>(listener.get()));
            position = PageNumber(controller->getCurrentSlide());
        });
        // Position 0 means the current slide could not be read; no first slide is reported then.
        if (position > 0)
            listener->ReportFirstSlide(position);
        return std::make_unique<CUnoSlideShowView>(m_state);
    }

    std::unique_ptr<CAbstractSlideShowView> GetSlideShowView() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->controller.is())
            return nullptr;
        // A show whose end was seen counts as gone, even though its controller is still stored.
        if (m_state->showListener.is() && m_state->showListener->Ended()) {
            m_state->showDialogWatch.reset();
            return nullptr;
        }
        return std::make_unique<CUnoSlideShowView>(m_state);
    }

    FrameInfo GetFrame() override
    {
        auto document = Document();
        return GuardedValue<FrameInfo>("Frame", CallTimeout(), [&] {
            FrameInfo info;
            Reference<frame::XModel> model(document, uno::UNO_QUERY_THROW);
            Reference<frame::XController> controller = model->getCurrentController();
            if (!controller.is())
                return info;
            Reference<frame::XFrame> frame = controller->getFrame();
            if (!frame.is())
                return info;
            Reference<awt::XWindow> container = frame->getContainerWindow();
            Reference<awt::XSystemDependentWindowPeer> peer(container, uno::UNO_QUERY);
            if (!peer.is())
                return info;
            // getWindowHandle asks for an X11 window. Each field of info stays at its default when
            // a part of the chain is missing.
            uno::Sequence<sal_Int8> processId(16);
            std::fill(processId.getArray(), processId.getArray() + 16, 0);
            uno::Any handle = peer->getWindowHandle(processId, lang::SystemDependent::SYSTEM_XWINDOW);
            awt::SystemDependentXWindow xwindow;
            if (handle >>= xwindow)
                info.frameWindow = static_cast<unsigned long>(xwindow.WindowHandle);
            // The component window's rectangle is the area the show fills, as returned by
            // getPosSize.
            Reference<awt::XWindow> component = frame->getComponentWindow();
            if (component.is()) {
                awt::Rectangle area = component->getPosSize();
                info.areaX = area.X;
                info.areaY = area.Y;
                info.areaWidth = area.Width;
                info.areaHeight = area.Height;
            }
            return info;
        });
    }

    void Close() override
    {
        // A shelved document ends this handle without closing anything in the office.
        if (KeepForReuse())
            return;
        Reference<lang::XComponent> document;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // A second Close does nothing.
            if (m_state->closed)
                return;
            m_state->closed = true;
            document = m_state->document;
            m_state->controller.clear();
            m_state->showDialogWatch.reset();
        }
        {
            // Cleared before closing, so the close events the office sends reach no subscriber.
            std::lock_guard<std::mutex> lock(m_state->target->mutex);
            m_state->target->events = nullptr;
        }
        // Runs outside DocState's mutex; the references are cleared only after the office has
        // closed the document.
        CloseDocument(document);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->document.clear();
        m_state->documentListener.clear();
        m_state->showListener.clear();
    }

    // A document opened hidden and read-only that was only read goes on the
    // shelf instead of being closed; this handle ends as if closed.
    bool KeepForReuse()
    {
        // A fresh state carries only what a later Open needs: document, generation, path, slide
        // flag and warnings. It has no listeners, range or automated entries.
        auto kept = std::make_shared<DocState>();
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // Only a hidden, read-only, unchanged document with no listeners and no show is kept.
            if (m_state->closed || !m_state->document.is() || !m_state->hidden || !m_state->readOnly ||
                m_state->changed || m_state->documentListener.is() || m_state->showListener.is() ||
                m_state->controller.is())
                return false;
            kept->document = m_state->document;
            kept->generation = m_state->generation;
            kept->path = m_state->path;
            kept->noSlides = m_state->noSlides;
            kept->loadWarnings = m_state->loadWarnings;
            kept->hidden = true;
            kept->readOnly = true;
        }
        CDocumentShelf::FileIdentity identity;
        // The identity is taken now and compared again when the file is next opened, so changes in
        // between cause a reload.
        if (!CDocumentShelf::IdentityOf(kept->path, identity) || !CDocumentShelf::Get().Put(kept, identity))
            return false;
        {
            std::lock_guard<std::mutex> lock(m_state->target->mutex);
            m_state->target->events = nullptr;
        }
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // This handle's state ends as closed, while the kept state lives on in the shelf under
        // another object.
        m_state->closed = true;
        m_state->document.clear();
        return true;
    }

    static void CloseDocument(const Reference<lang::XComponent>& document)
    {
        if (!document.is())
            return;
        // A running show is ended before the document is closed.
        Guarded("Presentation.Close", CallTimeout(), [&] {
            Reference<presentation::XPresentationSupplier> supplier(document, uno::UNO_QUERY);
            if (supplier.is()) {
                Reference<presentation::XPresentation2> show(supplier->getPresentation(), uno::UNO_QUERY);
                if (show.is() && show->isRunning())
                    show->end();
            }
            // close(true) hands ownership to whoever vetoes the close. Objects without XCloseable
            // are disposed instead.
            Reference<util::XCloseable> closeable(document, uno::UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                document->dispose();
        });
    }

private:
    static MediaType MediaTypeOf(const std::string& mime, const std::string& url)
    {
        if (mime.starts_with("audio/"))
            return MediaType::Sound;
        if (mime.starts_with("video/"))
            return MediaType::Movie;
        std::string lower = url;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* ext : {".mp3", ".wav", ".wma", ".ogg", ".oga", ".flac", ".m4a", ".aif", ".aiff", ".mid"})
            if (lower.ends_with(ext))
                return MediaType::Sound;
        return MediaType::Movie;
    }

    static void ClearPage(const uno::Any& pageAny)
    {
        Reference<drawing::XDrawPage> page(pageAny, uno::UNO_QUERY_THROW);
        Reference<beans::XPropertySet> props(page, uno::UNO_QUERY_THROW);
        props->setPropertyValue("Layout", uno::Any(sal_Int16(20)));  // blank layout
        // Shapes are removed from the last one back, so the remaining indices stay valid.
        while (page->getCount() > 0) {
            Reference<drawing::XShape> shape(page->getByIndex(page->getCount() - 1), uno::UNO_QUERY_THROW);
            page->remove(shape);
        }
    }

    // A slide that was never automated gives zeros, so GetTiming and SetTiming pass its time
    // through unchanged.
    PlayedFirst PlayedBeforeCount(int slide)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto it = m_state->automated.find(slide);
        return it == m_state->automated.end() ? PlayedFirst{} : it->second;
    }

    // Seconds of the slide's transition the office plays before the slide:
    // none without a transition effect. Only fades count: the office skips
    // some transitions a deck names (a PowerPoint zoom: it shows the slide at
    // once), and which ones is not known here.
    static double TransitionSeconds(const Reference<beans::XPropertySet>& page)
    {
        const Reference<beans::XPropertySetInfo> info = page->getPropertySetInfo();
        // Pages without both properties count as having no transition.
        if (!info.is() || !info->hasPropertyByName("TransitionType") || !info->hasPropertyByName("TransitionDuration"))
            return 0;
        sal_Int16 type = 0;
        page->getPropertyValue("TransitionType") >>= type;
        double seconds = 0;
        page->getPropertyValue("TransitionDuration") >>= seconds;
        return type == animations::TransitionType::FADE ? std::max(0.0, seconds) : 0.0;
    }

    // Whether the deck's format counts a slide's advance time from the slide's
    // start (PowerPoint's formats) rather than from the end of its effects (the
    // office's own).
    bool TimesFromSlideStart()
    {
        auto document = Document();
        return GuardedValue<bool>("Presentation.FilterName", CallTimeout(), [&] {
            Reference<frame::XModel> model(document, uno::UNO_QUERY_THROW);
            OUString filter;
            // The filter name the document was loaded with; a substring match picks out
            // PowerPoint's binary and OOXML filters.
            for (const auto& arg : model->getArgs())
                if (arg.Name == "FilterName")
                    arg.Value >>= filter;
            const std::string name = ToUtf8(filter);
            return name.find("PowerPoint") != std::string::npos || name.find("Office Open XML") != std::string::npos;
        });
    }

    // The last "node-type" entry that converts wins. Nodes without one count as DEFAULT.
    static sal_Int16 NodeType(const Reference<animations::XAnimationNode>& node)
    {
        sal_Int16 type = presentation::EffectNodeType::DEFAULT;
        const auto data = node->getUserData();
        for (const auto& value : data)
            if (value.Name == "node-type")
                value.Value >>= type;
        return type;
    }

    static void CountEffects(const Reference<animations::XAnimationNode>& node, bool inMainSequence, int& count)
    {
        sal_Int16 type = NodeType(node);
        if (inMainSequence && (type == presentation::EffectNodeType::ON_CLICK ||
                               type == presentation::EffectNodeType::WITH_PREVIOUS ||
                               type == presentation::EffectNodeType::AFTER_PREVIOUS)) {
            ++count;
            return;  // the parts of one effect are not effects of their own
        }
        // The flag is passed down, so only nodes at or below a main sequence are counted.
        bool main = inMainSequence || type == presentation::EffectNodeType::MAIN_SEQUENCE;
        ForEachChildNode(node,
                         [&](const Reference<animations::XAnimationNode>& child) { CountEffects(child, main, count); });
    }

    // 1-based number of the first page with this name, or 0 when there is none.
    int PageNumberByName(const OUString& name)
    {
        Reference<drawing::XDrawPages> pages = Pages();
        for (sal_Int32 i = 0, n = pages->getCount(); i < n; ++i) {
            Reference<container::XNamed> page(pages->getByIndex(i), uno::UNO_QUERY);
            if (page.is() && page->getName() == name)
                return i + 1;
        }
        return 0;
    }

    void RemoveRangeShow()
    {
        Reference<presentation::XCustomPresentationSupplier> supplier(Document(), uno::UNO_QUERY);
        if (!supplier.is())
            return;
        Reference<container::XNameContainer> shows = supplier->getCustomPresentations();
        OUString name = OUString::createFromAscii(kRangeShowName);
        if (shows.is() && shows->hasByName(name))
            shows->removeByName(name);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Reset even when no such show existed, so the fields never name a show that is gone.
        m_state->rangeStart = m_state->rangeEnd = 0;
    }

    // Every presentation call reaches the office through this, so any call after Close or
    // KeepForReuse fails with COfficeError.
    Reference<lang::XComponent> Document()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->closed || !m_state->document.is())
            throw COfficeError("the presentation is closed");
        return m_state->document;
    }

    Reference<drawing::XDrawPages> Pages()
    {
        return Reference<drawing::XDrawPagesSupplier>(Document(), uno::UNO_QUERY_THROW)->getDrawPages();
    }

    Reference<drawing::XDrawPage> Page(int slide)
    {
        Reference<drawing::XDrawPages> pages = Pages();
        // A file without slides has count 0 here, so every slide-numbered call on it fails.
        int count = m_state->noSlides ? 0 : pages->getCount();
        if (slide < 1 || slide > count)
            throw COfficeError(StrFormat("no slide %d (the presentation has %d)", slide, count));
        return Reference<drawing::XDrawPage>(pages->getByIndex(slide - 1), uno::UNO_QUERY_THROW);
    }

    Reference<beans::XPropertySet> Show()
    {
        // The presentation's property set: the show settings.
        return Reference<beans::XPropertySet>(
            Reference<presentation::XPresentationSupplier>(Document(), uno::UNO_QUERY_THROW)->getPresentation(),
            uno::UNO_QUERY_THROW);
    }

    std::shared_ptr<DocState> m_state;
};

// --- application -------------------------------------------------------------

class CUnoApplication : public CAbstractOfficeApplication {
public:
    explicit CUnoApplication(Connection connection) : m_connection(std::move(connection)) {}

    ~CUnoApplication() override = default;

    std::string Version() override { return ProductValue("ooSetupVersionAboutBox"); }

    std::string Build() override
    {
        std::string version = Version();
        // Version and extension are joined without a separator.
        std::string extension = ProductValue("ooSetupExtension");
        return version + extension;
    }

    std::string OperatingSystem() override
    {
        utsname name{};
        // "Linux" when uname fails; otherwise system name, release and machine.
        if (uname(&name) != 0)
            return "Linux";
        return StrFormat("%s %s %s", name.sysname, name.release, name.machine);
    }

    std::string ProductCode() override
    {
        return ProductValue("ooName") + " " + ProductValue("ooSetupVersion");
    }

    std::vector<std::string> AddIns() override
    {
        auto connection = Live();
        return GuardedValue<std::vector<std::string>>("AddIns", CallTimeout(), [&] {
            std::vector<std::string> names;
            uno::Any singleton =
                connection.context->getValueByName("/singletons/com.sun.star.deployment.ExtensionManager");
            Reference<deployment::XExtensionManager> manager(singleton, uno::UNO_QUERY);
            if (!manager.is())
                return names;
            // A repository that fails to list is skipped; names from the other are kept.
            for (const char* repository : {"user", "shared"}) {
                try {
                    const auto packages = manager->getDeployedExtensions(OUString::createFromAscii(repository),
                                                                         nullptr, nullptr);
                    for (const auto& p : packages)
                        if (p.is())
                            names.push_back(ToUtf8(p->getDisplayName()));
                } catch (const uno::Exception&) {
                }
            }
            return names;
        });
    }

    std::vector<FileType> FileTypes() override
    {
        return {
            {"All Files", "*.*"},
            {"All Presentations", "*.pptx;*.ppt;*.pps;*.ppsx;*.pot;*.potx;*.odp;*.otp;*.fodp"},
            {"PowerPoint Presentation", "*.pptx"},
            {"PowerPoint 97-2003 Presentation", "*.ppt"},
            {"PowerPoint 97-2003 Show", "*.pps"},
            {"PowerPoint Show", "*.ppsx"},
            {"PowerPoint 97-2003 Template", "*.pot"},
            {"PowerPoint Template", "*.potx"},
            {"ODF Presentation", "*.odp"},
            {"ODF Presentation Template", "*.otp"},
            {"Flat ODF Presentation", "*.fodp"},
        };
    }

    std::unique_ptr<CAbstractPresentation> Open(const std::string& path, bool readOnly, bool withWindow) override
    {
        struct stat st;
        // Only regular files are opened; folders and missing paths fail before the office is
        // asked.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw COfficeError("Presentations.Open: no such file: " + path);
        OUString url = PathToUrl(path);
        if (url.isEmpty())
            throw COfficeError("Presentations.Open: unusable path: " + path);
        auto connection = Live();
        std::shared_ptr<DocState> stale;
        // Taking from the shelf also drops entries of an instance that has since ended.
        std::shared_ptr<DocState> kept = CDocumentShelf::Get().Take(path, connection.generation, stale);
        if (stale)
            CUnoPresentation::CloseDocument(stale->document);
        // A kept document is hidden and read-only, so only an open of that kind may take it over.
        // Otherwise it is closed and the file loaded afresh.
        if (kept && readOnly && !withWindow) {
            platform::SinkTrace("\tThe document read before is used again: '%s'", path);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_documents.push_back(kept);
            return std::make_unique<CUnoPresentation>(kept);
        }
        if (kept)  // not for an open with a window, nor for one that may change the file
            CUnoPresentation::CloseDocument(kept->document);
        rtl::Reference<CLoadInteractionHandler> handler(new CLoadInteractionHandler);
        // Macros never run and links are not updated. Damaged packages are not repaired, and the
        // handler records what the office asks during the load.
        auto args = Seq<beans::PropertyValue>({
            Prop("Hidden", uno::Any(!withWindow)),
            Prop("ReadOnly", uno::Any(readOnly)),
            Prop("MacroExecutionMode", uno::Any(document::MacroExecMode::NEVER_EXECUTE)),
            Prop("UpdateDocMode", uno::Any(document::UpdateDocMode::NO_UPDATE)),
            Prop("RepairPackage", uno::Any(false)),
            Prop("InteractionHandler", uno::Any(Reference<task::XInteractionHandler>(handler.get()))),
        });
        Reference<lang::XComponent> document;
        std::vector<std::string> notices;
        try {
            GuardedWithDialogs(
                "Presentations.Open", GetCallTimeouts().open,
                [&] {
                    document = Reference<frame::XComponentLoader>(connection.desktop, uno::UNO_QUERY_THROW)
                                   ->loadComponentFromURL(url, "_blank", 0, args);
                },
                notices);
        } catch (const COfficeError&) {
            // A failed or empty load after a password request is reported as an encrypted file.
            if (handler->AskedForPassword())
                throw COfficeError("Presentations.Open: the presentation is encrypted (it asks for a password)");
            throw;
        }
        if (!document.is() && handler->AskedForPassword())
            throw COfficeError("Presentations.Open: the presentation is encrypted (it asks for a password)");
        if (!document.is())
            return nullptr;
        // Loading succeeds for any document type, so the service decides whether it is a
        // presentation.
        bool isPresentation = false;
        int pages = 0;
        try {
            Guarded("Presentations.Open", CallTimeout(), [&] {
                Reference<lang::XServiceInfo> info(document, uno::UNO_QUERY);
                isPresentation =
                    info.is() && info->supportsService("com.sun.star.presentation.PresentationDocument");
                if (isPresentation)
                    pages = Reference<drawing::XDrawPagesSupplier>(document, uno::UNO_QUERY_THROW)
                                ->getDrawPages()
                                ->getCount();
            });
        } catch (const COfficeError&) {
            CUnoPresentation::CloseDocument(document);
            throw;
        }
        if (!isPresentation) {
            // Another kind of document (a text file named .ppt opens as text).
            platform::SinkTrace("\t'%s' is not a presentation", path);
            CUnoPresentation::CloseDocument(document);
            return nullptr;
        }
        auto state = std::make_shared<DocState>();
        state->document = document;
        state->generation = connection.generation;
        state->path = path;
        state->hidden = !withWindow;
        state->readOnly = readOnly;
        state->loadWarnings = handler->Warnings();
        // Notices raised during the open are added to the handler's warnings without duplicates.
        for (auto& notice : notices)
            if (std::find(state->loadWarnings.begin(), state->loadWarnings.end(), notice) == state->loadWarnings.end())
                state->loadWarnings.push_back(std::move(notice));
        if (pages <= 1) {
            int declared = -1;
            try {
                Guarded("Slides.Count", CallTimeout(),
                        [&] { declared = SlidesDeclaredByFile(connection.context, path); });
            } catch (const COfficeError&) {
            }
            state->noSlides = declared == 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_documents.push_back(state);
        }
        return std::make_unique<CUnoPresentation>(state);
    }

    int PresentationCount() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closed and released documents do not count.
        Prune();
        return static_cast<int>(m_documents.size());
    }

    void EndAllSlideShows() override
    {
        for (auto& state : Documents()) {
            // A temporary presentation object per document, used only to find and end its show.
            std::unique_ptr<CAbstractSlideShowView> view = CUnoPresentation(state).GetSlideShowView();
            if (view)
                view->Exit();
        }
    }

    void Quit() override
    {
        for (auto& state : Documents())
            CUnoPresentation(state).Close();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_documents.clear();
    }

    void Terminate() override
    {
        Quit();
        ShutdownOffice();
    }

    std::string DisplayName() override { return InstanceDisplay(); }

private:
    std::vector<std::shared_ptr<DocState>> Documents()
    {
        // Strong references are copied under the lock, so callers work with the documents without
        // holding m_mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        Prune();
        std::vector<std::shared_ptr<DocState>> result;
        for (auto& weak : m_documents)
            if (auto state = weak.lock())
                result.push_back(state);
        return result;
    }

    void Prune()
    {
        // Callers hold m_mutex.
        m_documents.erase(std::remove_if(m_documents.begin(), m_documents.end(),
                                         [](const std::weak_ptr<DocState>& weak) {
                                             auto state = weak.lock();
                                             return !state || state->closed;
                                         }),
                          m_documents.end());
    }

    // The connection of this handle, or a new one when the instance it was made
    // for has gone (crashed, killed after a time-out, shut down).
    Connection Live()
    {
        // Connect runs outside the lock, and the latest connection replaces the stored one.
        Connection current = Connect();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connection = current;
        return current;
    }

    std::string ProductValue(const char* name)
    {
        auto connection = Live();
        return GuardedValue<std::string>("Application.Version", CallTimeout(), [&] {
            Reference<lang::XMultiServiceFactory> provider(
                connection.context->getServiceManager()->createInstanceWithContext(
                    "com.sun.star.configuration.ConfigurationProvider", connection.context),
                uno::UNO_QUERY_THROW);
            // Values come from the office's configuration node of the product; a missing key gives
            // "".
            beans::NamedValue path("nodepath", uno::Any(OUString("/org.openoffice.Setup/Product")));
            auto arguments = Seq<uno::Any>({uno::Any(path)});
            Reference<container::XNameAccess> product(
                provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess", arguments),
                uno::UNO_QUERY_THROW);
            OUString value;
            if (product->hasByName(OUString::createFromAscii(name)))
                product->getByName(OUString::createFromAscii(name)) >>= value;
            return ToUtf8(value);
        });
    }

    std::mutex m_mutex;
    Connection m_connection;
    // Weak, so the list does not keep closed or forgotten documents alive.
    std::vector<std::weak_ptr<DocState>> m_documents;
};

} // namespace

} // namespace detail

std::shared_ptr<CAbstractOfficeApplication> CreateOfficeApplication(std::string& error)
{
    try {
        // Connecting is what can fail here. Its error text goes to error, and nullptr comes back.
        return std::make_shared<detail::CUnoApplication>(detail::Connect());
    } catch (const COfficeError& e) {
        error = e.what();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return nullptr;
}

} // namespace office
