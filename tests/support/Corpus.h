#pragma once
// The shared corpus of real-world decks and media (KORVANE_CORPUS_DIR: the
// folder shared/corpus beside the checkout), which only this project's CI has.
// A test that reads it begins with KORVANE_NEEDS_CORPUS(): without the folder
// the test is skipped with one line that names it, or fails when
// KORVANE_REQUIRE_CORPUS=1 is set (as CI does, so that these tests always run
// there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace test_support {

// The corpus folder the build was configured with.
inline std::string CorpusDir()
{
    return std::filesystem::path(KORVANE_CORPUS_DIR).lexically_normal().string();
}

inline bool CorpusRequired()
{
    const char* value = std::getenv("KORVANE_REQUIRE_CORPUS");
    return value && *value && std::strcmp(value, "0") != 0;
}

// Empty when the corpus is there; otherwise the line that says it is not.
inline std::string MissingCorpus()
{
    std::error_code ec;
    if (std::filesystem::is_directory(CorpusDir(), ec))
        return {};
    return CorpusRequired()
               ? "The shared test corpus " + CorpusDir() + " is missing, and KORVANE_REQUIRE_CORPUS=1 requires it"
               : "The shared test corpus " + CorpusDir() +
                     " is missing: skipped (KORVANE_REQUIRE_CORPUS=1 turns this into a failure)";
}

} // namespace test_support

// First thing in a test that reads the corpus.
#define KORVANE_NEEDS_CORPUS()                                                  \
    do {                                                                        \
        const std::string korvaneMissingCorpus = ::test_support::MissingCorpus(); \
        if (!korvaneMissingCorpus.empty()) {                                    \
            if (::test_support::CorpusRequired())                               \
                FAIL() << korvaneMissingCorpus;                                 \
            GTEST_SKIP() << korvaneMissingCorpus;                               \
        }                                                                       \
    } while (false)
