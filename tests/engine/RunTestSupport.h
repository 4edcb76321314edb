#pragma once
// Helpers of the conversion-run tests: a temporary folder, recording receivers
// and a factory of scripted single conversions.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/ConversionServices.h"
#include "engine/SingleConversion.h"
#include "progress/ProgressHandler.h"
#include "progress/TaskHandler.h"
#include "platform/MessageTarget.h"
#include "support/TempDir.h"

namespace runtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::TempDir;

// Records the task reports as they come, from any thread.
class RecordingTaskHandler : public CTaskHandler {
public:
    struct Event {
        char kind; // 'B' begin, 'E' end, 'C' end of conversion
        int64_t value;
        bool operator==(const Event&) const = default;
    };

    void BeginTask(int taskId) override { Add({'B', taskId}); }
    void EndTask(int failed) override { Add({'E', failed}); }
    void EndConversion(HRESULT hr) override { Add({'C', hr}); }

    bool WaitFor(char kind, int64_t value, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, timeout, [&] {
            for (const Event& e : m_events)
                if (e.kind == kind && e.value == value)
                    return true;
            return false;
        });
    }
    bool WaitForEnd(std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, timeout, [&] {
            for (const Event& e : m_events)
                if (e.kind == 'C')
                    return true;
            return false;
        });
    }
    std::vector<Event> Events() const
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }

private:
    void Add(Event e)
    {
        {
            std::lock_guard lock(m_lock);
            m_events.push_back(e);
        }
        m_cv.notify_all();
    }
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

class RecordingProgress : public CProgressHandler {
public:
    void OnProgress(double percent) override
    {
        std::lock_guard lock(m_lock);
        m_reports.push_back(percent);
    }
    std::vector<double> Reports() const
    {
        std::lock_guard lock(m_lock);
        return m_reports;
    }
    void OnWarning(int, const std::string& text) override
    {
        std::lock_guard lock(m_lock);
        m_warnings.push_back(text);
    }
    std::vector<std::string> Warnings() const
    {
        std::lock_guard lock(m_lock);
        return m_warnings;
    }

private:
    mutable std::mutex m_lock;
    std::vector<double> m_reports;
    std::vector<std::string> m_warnings;
};

// A window that records what is posted to it and lets a test wait for a message.
class RecordingWindow {
public:
    RecordingWindow()
    {
        m_hwnd = platform::RegisterWindow([this](const platform::Message& m) {
            {
                std::lock_guard lock(m_lock);
                m_messages.push_back(m);
            }
            m_cv.notify_all();
        });
    }
    ~RecordingWindow() { platform::DestroyWindow(m_hwnd); }
    platform::HWND Handle() const { return m_hwnd; }

    bool WaitFor(uint32_t message, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, timeout, [&] {
            for (const auto& m : m_messages)
                if (m.message == message)
                    return true;
            return false;
        });
    }
    std::vector<platform::Message> Messages() const
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

private:
    platform::HWND m_hwnd = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<platform::Message> m_messages;
};

// What a scripted conversion does once its thread runs.
enum class Action {
    Succeed,        // reports S_OK
    Fail,           // reports the scripted failure
    WaitForCancel,  // waits for the abort flag, then reports E_ABORT
    CancelLate,     // a cancel arrives after its last check: it reports S_OK all the same
    Throw,          // throws out of the start-up
    ThrowOther,     // throws something that is no std::exception out of the start-up
    CreatorThrows,  // its creation throws a std::exception
    CreatorThrowsOther,  // its creation throws something that is no std::exception
    EndSilently,    // ends its thread without reporting anything
    // writes its picture and sound files in the work folder ("<name>_tmp.avi",
    // ".wav", ".mp3") and makes its output of them (the mux step), reporting
    // its result; with cancelInMux a cancel arrives during that step
    MakeOutput,
};

// What a scripted part throws that is no std::exception.
struct ScriptedOddity {
    int code = 7;
};

struct Script {
    Action action = Action::Succeed;
    HRESULT failure = E_FAIL;
    bool cancelInMux = false;
};

// What the scripted mux step puts into "<name>.avi".
inline const char* const kNewVideo = "the new video";

class ScriptedConversion : public CSingleConversion {
public:
    ScriptedConversion(const ConversionParams& params, int index, Script script)
        : CSingleConversion(params, index), m_script(script)
    {
    }

protected:
    bool Convert() override
    {
        BeginTask(TASK_CAPTURE | GetIndex());
        // Progress of the conversion's own stages inside its sub-range.
        SetSteps(2);
        SetStep(1);
        switch (m_script.action) {
        case Action::Succeed:
            FinishThread(S_OK);
            return true;
        case Action::Fail:
            FinishThread(m_script.failure);
            return true;
        case Action::WaitForCancel: {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!IsAborted() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            FinishThread(IsAborted() ? E_ABORT : E_FAIL);
            return true;
        }
        case Action::CancelLate:
            m_params.pProgressHandler->SetAbort();
            FinishThread(S_OK);
            return true;
        case Action::Throw:
            throw std::runtime_error("scripted failure");
        case Action::ThrowOther:
            throw ScriptedOddity{};
        case Action::CreatorThrows:
        case Action::CreatorThrowsOther:
        case Action::EndSilently:
            return false;
        case Action::MakeOutput: {
            const std::string work = GetParams().WorkFolder;
            const std::string name = m_pPresentation->Name;
            m_captureFile = work + name + "_tmp.avi";
            std::ofstream(m_captureFile) << kNewVideo;
            std::ofstream(work + name + ".wav") << "sound";
            std::ofstream(work + name + ".mp3") << "sound";
            if (m_script.cancelInMux)
                m_params.pProgressHandler->SetAbort();
            std::string finalPath = GetParams().OutputFolder + name + ".avi";
            const HRESULT hr = MuxOutput(finalPath, *m_pPresentation, GetWriterParams());
            FinishThread(IsAborted() ? E_ABORT : hr);
            return true;
        }
        }
        return false;
    }

private:
    Script m_script;
};

// Creates scripted conversions (default: succeed) and records what it was asked for.
class ScriptedFactory {
public:
    std::map<int, Script> scripts;

    // Services without office, sound, movies or DVD step whose every variant
    // is created here.
    ConversionServices Services()
    {
        ConversionServices services;
        for (size_t v = 0; v < kConversionVariantCount; ++v) {
            services.creators[v] = [this, variant = static_cast<ConversionVariant>(v)](ConversionParams* params,
                                                                                      int index) {
                return Create(variant, params, index);
            };
        }
        return services;
    }

    std::unique_ptr<CSingleConversion> Create(ConversionVariant variant, ConversionParams* params, int index)
    {
        {
            std::lock_guard lock(m_lock);
            m_created.push_back({variant, index});
        }
        Script s;
        if (auto it = scripts.find(index); it != scripts.end())
            s = it->second;
        if (s.action == Action::CreatorThrows)
            throw std::runtime_error("scripted creation failure");
        if (s.action == Action::CreatorThrowsOther)
            throw ScriptedOddity{};
        return std::make_unique<ScriptedConversion>(*params, index, s);
    }

    struct Created {
        ConversionVariant variant;
        int index;
    };
    std::vector<Created> CreatedConversions() const
    {
        std::lock_guard lock(m_lock);
        return m_created;
    }
    std::vector<int> CreatedIndexes() const
    {
        std::vector<int> r;
        for (const auto& c : CreatedConversions())
            r.push_back(c.index);
        return r;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Created> m_created;
};

} // namespace runtest
