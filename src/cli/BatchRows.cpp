// Checking batch rows against the convert command (see BatchRows.h).
#include "cli/BatchRows.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <CLI/CLI.hpp>

#include "cli/ConvertCommand.h"
#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"
#include "platform/FileUtils.h"

namespace fs = std::filesystem;

namespace {

// Options of convert that a batch row may not set: the columns of their own,
// what needs a person at the terminal or a disc, and what the batch decides
// itself (it always writes a new file and renames it into place).
const std::set<std::string> kNotInBatch = {"format", "output", "manual", "narration", "burn", "erase",
                                           "overwrite", "rename", "help"};
// Options whose values are files: relative to the manifest's folder.
const std::set<std::string> kFileOptions = {"music"};

struct OptionInfo {
    bool flag = false;
};

std::map<std::string, OptionInfo> ConvertLongOptions()
{
    CLI::App app;
    ConvertOptions options;
    CLI::App* convert = AddConvertCommand(app, options);
    std::map<std::string, OptionInfo> names;
    for (const CLI::Option* option : convert->get_options()) {
        for (const std::string& name : option->get_lnames())
            names[name].flag = option->get_expected_min() == 0;
    }
    return names;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// 1/0, true/false, yes/no; empty when the text is none of them.
std::optional<bool> ParseYesNo(const std::string& text)
{
    const std::string v = Lower(text);
    if (v == "1" || v == "true" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "no")
        return false;
    return std::nullopt;
}

// What convert's own parser says of the row's options; empty when it takes them.
std::string ParseWithConvert(const std::vector<std::string>& arguments)
{
    CLI::App app;
    ConvertOptions options;
    AddConvertCommand(app, options);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return e.what();
    }
    return {};
}

void CheckRow(const batch::ManifestRow& row, const std::string& manifestFolder,
              const std::map<std::string, OptionInfo>& known, const FormatExtension& extensionOf,
              batch::RowWork& work)
{
    work.capture = true;
    if (!row.error.empty()) {
        work.error = row.error;
        return;
    }
    if (row.input.empty()) {
        work.error = "the row names no input";
        return;
    }
    if (row.output.empty()) {
        work.error = "the row names no output folder";
        return;
    }
    if (row.format.empty()) {
        work.error = "the row names no format";
        return;
    }
    const int formatId = FindFormatIdByName(row.format);
    if (formatId == 0) {
        work.error = "unknown format '" + row.format + "' (see 'korvane formats')";
        return;
    }
    if (formatId == FORMAT_CREATE_DVD) {
        work.error = "the format dvd makes one disc of many decks, not one video per row; use dvd-mpeg2";
        return;
    }
    std::string extension = extensionOf(formatId);
    if (extension == "dvd")
        extension = "mpg";
    if (extension.empty()) {
        work.error = "the format '" + row.format + "' has no file extension";
        return;
    }
    if (Lower(fs::path(row.input).extension().string()) == ".pls") {
        work.error = "a playlist is not one deck: give each deck a row of its own";
        return;
    }
    work.videoName = GetFileTitle(row.input) + "." + extension;

    batch::RowOptions options;
    for (const auto& [name, value] : row.options) {
        const auto it = known.find(name);
        if (it == known.end()) {
            work.error = "unknown option '" + name + "' (a column must be a long option of 'korvane convert')";
            return;
        }
        if (kNotInBatch.count(name)) {
            work.error = "the option '" + name + "' cannot be used in a batch";
            return;
        }
        if (it->second.flag) {
            // 1/0, true/false, yes/no; anything else is the value of a flag
            // that takes one (--speak-notes=VOICE), which convert's parser
            // checks below.
            const std::optional<bool> on = ParseYesNo(value);
            if (on && *on)
                options.emplace_back(name, "true");
            else if (!on)
                options.emplace_back(name, value);
            if (on && *on && name == "no-animations")
                work.capture = false;
            continue;
        }
        std::string v = value;
        if (kFileOptions.count(name) && !v.empty() && v[0] != '/')
            v = (fs::path(manifestFolder) / v).lexically_normal().string();
        options.emplace_back(name, v);
    }
    work.options = batch::NormalizedOptions(std::move(options));
    const std::string refused = ParseWithConvert(ConvertArguments(work, "/tmp"));
    if (!refused.empty())
        work.error = "bad option: " + refused;
}

} // namespace

std::vector<batch::RowWork> CheckBatchRows(const batch::Manifest& manifest, const FormatExtension& extensionOf)
{
    const std::map<std::string, OptionInfo> known = ConvertLongOptions();
    const std::string folder = fs::path(manifest.path).parent_path().string();
    std::vector<batch::RowWork> rows;
    std::map<std::string, size_t> videos;   // video path -> row
    for (const batch::ManifestRow& row : manifest.rows) {
        batch::RowWork work;
        work.row = row.index;
        work.input = row.input;
        work.outputFolder = row.output;
        work.format = row.format;
        CheckRow(row, folder, known, extensionOf, work);
        if (!work.videoName.empty()) {
            const std::string video = batch::VideoPath(work);
            const auto [at, added] = videos.emplace(video, row.index);
            if (!added) {
                if (work.error.empty())
                    work.error = "writes the same video as row " + std::to_string(at->second) + " (" + video + ")";
                work.videoName.clear();
            }
        }
        rows.push_back(std::move(work));
    }
    return rows;
}

std::vector<std::string> ConvertArguments(const batch::RowWork& work, const std::string& stagingFolder)
{
    std::vector<std::string> args = {"convert", "-f", work.format, "-o", stagingFolder};
    for (const auto& [name, value] : work.options)
        args.push_back(value == "true" ? "--" + name : "--" + name + "=" + value);
    args.push_back("--");
    args.push_back(work.input);
    return args;
}
