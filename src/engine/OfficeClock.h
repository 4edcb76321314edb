#pragma once
// The virtual clock the office runs on while a show is rendered: one per
// process, made at the first rendering and kept until the process ends, so
// that the office (one per process) keeps its environment across conversions.
// Between renderings the clock runs with the wall: the office behaves as
// without it.
#include <string>

namespace vclock {
class CVirtualClock;
}

// The clock library installed with the program: beside it, or in
// ../lib/korvane from its folder; the bare name when neither has it.
std::string FindClockLibrary();

// The process's office clock, made on the first call (in a folder of its own
// under the temporary folder, removed when the process ends; the folders that
// killed runs left there are removed first); null with error when it cannot
// be made.
vclock::CVirtualClock* GetOfficeClock(std::string& error);
