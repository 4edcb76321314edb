// Finding and unloading the modules that killed conversions left in a sound
// server.
#include "pulse/LeftoverModules.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace pulse {

namespace {

constexpr const char* kSinkPrefix = "korvane_";

// The value of key in a module argument ("key=value key2='a value' ..."), or
// empty when it is not there.
std::optional<std::string> ArgumentValue(const std::string& argument, const std::string& key)
{
    size_t at = 0;
    while (at < argument.size()) {
        while (at < argument.size() && argument[at] == ' ')
            ++at;
        const size_t equals = argument.find('=', at);
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string name = argument.substr(at, equals - at);
        size_t end = equals + 1;
        std::string value;
        if (end < argument.size() && (argument[end] == '\'' || argument[end] == '"')) {
            const char quote = argument[end];
            const size_t close = argument.find(quote, end + 1);
            value = argument.substr(end + 1, (close == std::string::npos ? argument.size() : close) - end - 1);
            end = close == std::string::npos ? argument.size() : close + 1;
        } else {
            const size_t space = argument.find(' ', end);
            value = argument.substr(end, (space == std::string::npos ? argument.size() : space) - end);
            end = space == std::string::npos ? argument.size() : space;
        }
        if (name == key)
            return value;
        at = end;
    }
    return std::nullopt;
}

// The pid of "korvane_<pid>" followed by suffix, exactly.
std::optional<pid_t> PidOfName(const std::string& value, const std::string& suffix)
{
    const std::string prefix = kSinkPrefix;
    if (value.size() <= prefix.size() + suffix.size() || value.compare(0, prefix.size(), prefix) != 0 ||
        value.compare(value.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string digits = value.substr(prefix.size(), value.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

} // namespace

std::optional<pid_t> OwnerOfOurModule(const std::string& name, const std::string& argument)
{
    if (name == "module-null-sink") {
        if (const auto sink = ArgumentValue(argument, "sink_name"))
            return PidOfName(*sink, "");
    } else if (name == "module-loopback") {
        if (const auto source = ArgumentValue(argument, "source"))
            return PidOfName(*source, ".monitor");
    }
    return std::nullopt;
}

bool ProcessExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<std::string> UnloadLeftoverModules(CPulseConnection& connection,
                                               const std::function<bool(pid_t)>& isAlive)
{
    std::vector<std::string> unloaded;
    // Loopbacks first: each plays from a sink that goes too.
    std::vector<ModuleInfo> modules = connection.ListModuleInfos();
    std::stable_partition(modules.begin(), modules.end(),
                          [](const ModuleInfo& m) { return m.name == "module-loopback"; });
    for (const ModuleInfo& module : modules) {
        const std::optional<pid_t> owner = OwnerOfOurModule(module.name, module.argument);
        if (!owner || isAlive(*owner))
            continue;
        if (connection.UnloadModule(module.index))
            unloaded.push_back("unloaded " + module.name + " " + std::to_string(module.index) + " (" +
                               module.argument + ") of the ended process " + std::to_string(*owner));
    }
    return unloaded;
}

} // namespace pulse
