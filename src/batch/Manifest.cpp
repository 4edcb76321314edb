// Reading the batch manifest (see Manifest.h): CSV through libcsv, JSON Lines
// through nlohmann-json.
#include "batch/Manifest.h"

#include <csv.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/FileUtils.h"

namespace fs = std::filesystem;

namespace batch {

namespace {

constexpr const char* kInput = "input";
constexpr const char* kOutput = "output";
constexpr const char* kFormat = "format";

std::string Resolve(const std::string& folder, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return (fs::path(folder) / path).lexically_normal().string();
}

// A column name as given, without a leading "--" (people copy them from the
// command line).
std::string ColumnName(std::string name)
{
    if (name.rfind("--", 0) == 0)
        name.erase(0, 2);
    return name;
}

// Puts one named value into the row: the three fixed keys or an option.
void Assign(ManifestRow& row, const std::string& folder, const std::string& name, const std::string& value)
{
    if (name == kInput)
        row.input = Resolve(folder, value);
    else if (name == kOutput)
        row.output = Resolve(folder, value);
    else if (name == kFormat)
        row.format = value;
    else if (!value.empty())
        row.options.emplace_back(name, value);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void StripByteOrderMark(std::string& text)
{
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
}

struct CsvState {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;   // first line of each record
    int line = 1;
    int recordLine = 0;       // 0: no field of the current record seen yet
};

void OnField(void* data, size_t size, void* state)
{
    auto* s = static_cast<CsvState*>(state);
    if (s->recordLine == 0)
        s->recordLine = s->line;
    s->fields.emplace_back(static_cast<const char*>(data), size);
}

void OnRecord(int, void* state)
{
    auto* s = static_cast<CsvState*>(state);
    s->records.push_back(std::move(s->fields));
    s->lines.push_back(s->recordLine ? s->recordLine : s->line);
    s->fields.clear();
    s->recordLine = 0;
}

struct CsvParserDeleter {
    void operator()(csv_parser* p) const
    {
        csv_free(p);
        delete p;
    }
};

} // namespace

bool ParseCsvManifest(const std::string& textIn, const std::string& folder, Manifest& manifest, std::string& error)
{
    std::string text = textIn;
    StripByteOrderMark(text);
    std::unique_ptr<csv_parser, CsvParserDeleter> parser(new csv_parser{});
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
        parser.reset();
        error = "the CSV reader cannot be started";
        return false;
    }
    CsvState state;
    // One character at a time, so that a fault and every record are known by
    // their line.
    for (char c : text) {
        if (csv_parse(parser.get(), &c, 1, OnField, OnRecord, &state) != 1) {
            error = "line " + std::to_string(state.line) + ": " + csv_strerror(csv_error(parser.get())) +
                    " (a quote inside a field that is not quoted as a whole?)";
            return false;
        }
        if (c == '\n')
            ++state.line;
    }
    if (csv_fini(parser.get(), OnField, OnRecord, &state) != 0) {
        error = "line " + std::to_string(state.line) + ": a quoted field is not closed";
        return false;
    }
    if (state.records.empty()) {
        error = "the manifest is empty (it needs a header row naming its columns)";
        return false;
    }

    std::vector<std::string> header;
    std::set<std::string> seen;
    for (const std::string& cell : state.records[0]) {
        header.push_back(ColumnName(cell));
        if (header.back().empty()) {
            error = "line 1: a column without a name";
            return false;
        }
        if (!seen.insert(header.back()).second) {
            error = "line 1: the column '" + header.back() + "' is named twice";
            return false;
        }
    }
    if (!seen.count(kInput)) {
        error = "line 1: the header has no column 'input'";
        return false;
    }

    manifest.rows.clear();
    for (size_t r = 1; r < state.records.size(); ++r) {
        const auto& cells = state.records[r];
        // A line of empty cells (what spreadsheets leave at the end) is no row.
        if (std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); }))
            continue;
        ManifestRow row;
        row.index = manifest.rows.size();
        row.line = state.lines[r];
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c >= header.size()) {
                row.error = "more cells than the header names (" + std::to_string(cells.size()) + " for " +
                            std::to_string(header.size()) + ")";
                break;
            }
            Assign(row, folder, header[c], cells[c]);
        }
        manifest.rows.push_back(std::move(row));
    }
    return true;
}

bool ParseJsonLinesManifest(const std::string& textIn, const std::string& folder, Manifest& manifest,
                            std::string& error)
{
    std::string text = textIn;
    StripByteOrderMark(text);
    manifest.rows.clear();
    size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string content = text.substr(start, end - start);
        start = end + 1;
        ++line;
        if (content.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        ManifestRow row;
        row.index = manifest.rows.size();
        row.line = line;
        const nlohmann::json object = nlohmann::json::parse(content, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            row.error = object.is_discarded() ? "the line is not JSON" : "the line is not a JSON object";
        } else {
            for (const auto& [key, value] : object.items()) {
                const std::string name = ColumnName(key);
                std::vector<nlohmann::json> values;
                if (value.is_array())
                    values.assign(value.begin(), value.end());
                else
                    values.push_back(value);
                for (const nlohmann::json& v : values) {
                    if (v.is_null())
                        continue;
                    if (v.is_string())
                        Assign(row, folder, name, v.get<std::string>());
                    else if (v.is_boolean() || v.is_number())
                        Assign(row, folder, name, v.dump());
                    else
                        row.error = "the value of '" + name + "' is neither text, a number nor true/false";
                }
            }
        }
        manifest.rows.push_back(std::move(row));
    }
    (void)error;
    return true;
}

bool ReadManifest(const std::string& path, Manifest& manifest, std::string& error)
{
    if (::access(path.c_str(), R_OK) != 0 || FolderExists(path)) {
        error = path + ": the manifest cannot be read";
        return false;
    }
    const std::string text = ReadWholeFile(path);
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const std::string folder = (ec ? fs::path(path) : absolute).parent_path().lexically_normal().string();
    manifest.path = ec ? path : absolute.lexically_normal().string();
    const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool json = EndsWith(path, ".jsonl") || EndsWith(path, ".ndjson") ||
                      (first != std::string::npos && text[first] == '{');
    const bool ok = json ? ParseJsonLinesManifest(text, folder, manifest, error)
                         : ParseCsvManifest(text, folder, manifest, error);
    if (!ok)
        error = path + ": " + error;
    return ok;
}

} // namespace batch
