// The batch runner (see BatchRunner.h).
#include "batch/BatchRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "batch/RowLock.h"

namespace fs = std::filesystem;

namespace batch {

namespace {

using Clock = std::chrono::steady_clock;

class CBatch {
public:
    CBatch(const std::vector<RowWork>& rows, IRowConverter& converter, const BatchSettings& settings,
           IBatchObserver* observer)
        : m_rows(rows), m_converter(converter), m_settings(settings), m_observer(observer),
          m_outcomes(rows.size())
    {
        for (size_t i = 0; i < rows.size(); ++i)
            m_queue.push_back(i);
    }

    std::vector<RowOutcome> Run()
    {
        const int jobs = std::max(1, std::min<int>(m_settings.jobs, static_cast<int>(m_rows.size())));
        std::vector<std::thread> workers;
        for (int i = 0; i < jobs; ++i)
            workers.emplace_back([this] { Work(); });
        for (std::thread& worker : workers)
            worker.join();
        return m_outcomes;
    }

private:
    bool Stopping() const { return m_settings.stopRequested && m_settings.stopRequested(); }

    // Takes the next row: first the queue; once it is empty, the rows other
    // tasks held, now waiting for their locks.
    bool Next(size_t& index, bool& waitForLock)
    {
        std::lock_guard lock(m_lock);
        if (!m_queue.empty()) {
            index = m_queue.front();
            m_queue.pop_front();
            waitForLock = false;
            return true;
        }
        if (!m_busy.empty()) {
            index = m_busy.front();
            m_busy.pop_front();
            waitForLock = true;
            return true;
        }
        return false;
    }

    void Work()
    {
        size_t index = 0;
        bool waitForLock = false;
        while (Next(index, waitForLock)) {
            const RowWork& work = m_rows[index];
            RowOutcome outcome;
            outcome.row = work.row;
            if (Stopping()) {
                outcome.state = RowState::Cancelled;
                m_outcomes[index] = outcome;
                continue;
            }
            if (!Process(work, waitForLock, outcome)) {
                std::lock_guard lock(m_lock);
                m_busy.push_back(index);
                if (m_observer)
                    m_observer->OnRowBusy(work);
                continue;
            }
            m_outcomes[index] = outcome;
            std::lock_guard lock(m_lock);
            if (m_observer)
                m_observer->OnRowFinished(work, outcome);
        }
    }

    // Records the row's failure (when the row names its video, under its
    // lock) and fills the outcome.
    void Fail(const RowWork& work, const std::string& sha256, const std::string& reason,
              const std::string& started, RowOutcome& outcome)
    {
        outcome.state = RowState::Failed;
        outcome.reason = reason;
        if (work.videoName.empty())
            return;
        RowRecord record = Record(work, sha256, started);
        record.result = kResultFailed;
        record.reason = reason;
        std::string error;
        if (!WriteRecord(RecordPath(work), record, error))
            outcome.reason += "; the record cannot be written (" + error + ")";
    }

    RowRecord Record(const RowWork& work, const std::string& sha256, const std::string& started) const
    {
        RowRecord record = RecordOfWork(work, sha256);
        record.version = m_settings.version;
        record.host = m_settings.host;
        record.task = m_settings.task;
        record.started = started.empty() ? UtcNow() : started;
        record.ended = UtcNow();
        return record;
    }

    // False when another task holds the row and waitForLock is not set.
    bool Process(const RowWork& work, bool waitForLock, RowOutcome& outcome)
    {
        if (work.videoName.empty()) {
            outcome.state = RowState::Failed;
            outcome.reason = work.error;
            return true;
        }
        std::error_code ec;
        fs::create_directories(BatchFolder(work), ec);
        if (ec) {
            outcome.state = RowState::Failed;
            outcome.reason = work.outputFolder + ": the output folder cannot be made (" + ec.message() + ")";
            return true;
        }
        CRowLock lock;
        for (;;) {
            std::string error;
            const CRowLock::Result result = lock.TryLock(LockPath(work), error);
            if (result == CRowLock::Result::Locked)
                break;
            if (result == CRowLock::Result::Error) {
                outcome.state = RowState::Failed;
                outcome.reason = "the row cannot be locked (" + error + ")";
                return true;
            }
            if (!waitForLock)
                return false;
            if (Stopping()) {
                outcome.state = RowState::Cancelled;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_settings.lockRetryMs));
        }

        if (!work.error.empty()) {
            Fail(work, {}, work.error, {}, outcome);
            return true;
        }
        const RowCheck check = CheckRow(work);
        if (check.status == RowStatus::Done) {
            outcome.state = RowState::Skipped;
            outcome.video = VideoPath(work);
            return true;
        }
        if (check.sha256.empty()) {
            Fail(work, {}, check.reason, {}, outcome);
            return true;
        }

        // What an earlier, killed conversion of the row left is removed first.
        const std::string staging = StagingPath(work);
        fs::remove_all(staging, ec);
        fs::create_directories(staging, ec);
        if (ec) {
            Fail(work, check.sha256, staging + ": the staging folder cannot be made (" + ec.message() + ")", {},
                 outcome);
            return true;
        }
        {
            std::lock_guard guard(m_lock);
            if (m_observer)
                m_observer->OnRowStarted(work);
        }
        const std::string started = UtcNow();
        const Clock::time_point begin = Clock::now();
        const ConversionOutcome converted = m_converter.Convert(work, staging);
        outcome.seconds = std::chrono::duration<double>(Clock::now() - begin).count();

        if (Stopping()) {
            fs::remove_all(staging, ec);
            outcome.state = RowState::Cancelled;
            return true;
        }
        if (!converted.ok || converted.video.empty()) {
            const std::string reason = converted.ok ? "the conversion made no video" : converted.reason;
            KeepOutput(work, converted.outputText);
            fs::remove_all(staging, ec);
            Fail(work, check.sha256, reason.empty() ? "the conversion failed" : reason, started, outcome);
            return true;
        }
        // The files beside the video (subtitles, chapters, a Flash page) go
        // first; the video takes its final name last, whole, in one rename.
        std::string moveError = MoveSideFiles(work, staging, converted.video);
        if (moveError.empty() && std::rename(converted.video.c_str(), VideoPath(work).c_str()) != 0)
            moveError = VideoPath(work) + ": " + std::strerror(errno);
        fs::remove_all(staging, ec);
        if (!moveError.empty()) {
            Fail(work, check.sha256, "the video cannot be put in place (" + moveError + ")", started, outcome);
            return true;
        }
        ::unlink(FailureLogPath(work).c_str());
        RowRecord record = Record(work, check.sha256, started);
        record.result = kResultDone;
        std::string error;
        if (!WriteRecord(RecordPath(work), record, error)) {
            outcome.state = RowState::Failed;
            outcome.reason = "the video was made but its record cannot be written (" + error + ")";
            return true;
        }
        outcome.state = RowState::Converted;
        outcome.video = VideoPath(work);
        return true;
    }

    // Moves every file the conversion made in the staging folder, other than
    // the video itself, into the output folder under its own name; the first
    // failure is returned as "path: reason".
    static std::string MoveSideFiles(const RowWork& work, const std::string& staging, const std::string& video)
    {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(staging, ec)) {
            if (!entry.is_regular_file(ec) || entry.path() == fs::path(video))
                continue;
            const std::string target = (fs::path(work.outputFolder) / entry.path().filename()).string();
            if (std::rename(entry.path().c_str(), target.c_str()) != 0)
                return target + ": " + std::strerror(errno);
        }
        if (ec)
            return staging + ": " + ec.message();
        return {};
    }

    void KeepOutput(const RowWork& work, const std::string& text)
    {
        if (text.empty())
            return;
        const std::string path = FailureLogPath(work);
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            return;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    const std::vector<RowWork>& m_rows;
    IRowConverter& m_converter;
    const BatchSettings& m_settings;
    IBatchObserver* m_observer;
    std::vector<RowOutcome> m_outcomes;
    std::mutex m_lock;
    std::deque<size_t> m_queue;
    std::deque<size_t> m_busy;
};

} // namespace

std::vector<RowOutcome> RunBatch(const std::vector<RowWork>& rows, IRowConverter& converter,
                                 const BatchSettings& settings, IBatchObserver* observer)
{
    return CBatch(rows, converter, settings, observer).Run();
}

} // namespace batch
