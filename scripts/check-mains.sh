#!/usr/bin/env bash
# Every program of ours starts with platform::ReportBrokenPipesAsErrors(), so
# that a write to a peer that has gone is an error it sees and never ends it by
# SIGPIPE (src/platform/BrokenPipe.h). The test programs get it from their
# common main (tests/support/TestMain.cpp). Lists every main without it and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=$(grep -rlE --include='*.cpp' '^int main\(' src tests tools bench fuzz |
          xargs grep -L 'platform::ReportBrokenPipesAsErrors()' || true)
if [[ -n $missing ]]; then
  echo "check-mains: these programs do not start with platform::ReportBrokenPipesAsErrors():" >&2
  echo "$missing" >&2
  exit 1
fi
echo "check-mains: every program starts with platform::ReportBrokenPipesAsErrors()"
