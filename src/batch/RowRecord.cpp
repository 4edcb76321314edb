// The per-row record of a batch and its JSON form (see RowRecord.h).
#include "batch/RowRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/FileIo.h"
#include "platform/FileUtils.h"

namespace batch {

RowOptions NormalizedOptions(RowOptions options)
{
    std::stable_sort(options.begin(), options.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return options;
}

std::string RecordToJson(const RowRecord& r)
{
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    for (const auto& [name, value] : r.options) {
        if (!options.contains(name))
            options[name] = value;
        else if (options[name].is_array())
            options[name].push_back(value);
        else
            options[name] = nlohmann::ordered_json::array({options[name], value});
    }
    nlohmann::ordered_json j;
    j["row"] = r.row;
    j["input"] = r.input;
    j["sha256"] = r.sha256;
    j["format"] = r.format;
    j["options"] = options;
    j["video"] = r.video;
    j["result"] = r.result;
    if (!r.reason.empty())
        j["reason"] = r.reason;
    j["started"] = r.started;
    j["ended"] = r.ended;
    j["korvane"] = r.version;
    j["host"] = r.host;
    if (!r.task.empty())
        j["task"] = r.task;
    // Paths and reasons that are not valid UTF-8 are written with U+FFFD
    // rather than failing the record.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool RecordFromJson(const std::string& text, RowRecord& r)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return false;
    auto text_of = [&j](const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    r = RowRecord{};
    if (const auto it = j.find("row"); it != j.end() && it->is_number_unsigned())
        r.row = it->get<size_t>();
    r.input = text_of("input");
    r.sha256 = text_of("sha256");
    r.format = text_of("format");
    r.video = text_of("video");
    r.result = text_of("result");
    r.reason = text_of("reason");
    r.started = text_of("started");
    r.ended = text_of("ended");
    r.version = text_of("korvane");
    r.host = text_of("host");
    r.task = text_of("task");
    if (const auto it = j.find("options"); it != j.end() && it->is_object()) {
        for (const auto& [name, value] : it->items()) {
            if (value.is_string())
                r.options.emplace_back(name, value.get<std::string>());
            else if (value.is_array())
                for (const auto& v : value)
                    if (v.is_string())
                        r.options.emplace_back(name, v.get<std::string>());
        }
    }
    r.options = NormalizedOptions(std::move(r.options));
    return !r.result.empty();
}

bool WriteRecord(const std::string& path, const RowRecord& record, std::string& error)
{
    const std::string text = RecordToJson(record);
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    {
        UniqueFd fd = AdoptFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd || !platform::WriteAll(*fd, text) || ::fsync(*fd) != 0) {
            error = temporary + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadRecord(const std::string& path, RowRecord& record)
{
    if (::access(path.c_str(), R_OK) != 0)
        return false;
    return RecordFromJson(ReadWholeFile(path), record);
}

bool SameWork(const RowRecord& a, const RowRecord& b)
{
    return !a.sha256.empty() && a.sha256 == b.sha256 && a.input == b.input && a.format == b.format &&
           NormalizedOptions(a.options) == NormalizedOptions(b.options);
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace batch
