#!/usr/bin/env bash
# Prints which folder includes which (the folder include matrix of src/ and
# tests/) and fails when an include points up the layer order, sideways between
# two layers of the same rank, or into a folder that has no place in the order,
# and when a folder other than the adapter of an outside system (X11, PulseAudio,
# LibreOffice's UNO) includes that system's headers.
#
# The order is the one of src/CMakeLists.txt, bottom up; layers on one line have
# the same rank and must not include each other. A test folder tests/<folder>
# stands at the place of src/<folder>; tests/support may be included by any test.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "platform"
  "diagnostics"
  "progress"
  "speech"
  "x11"
  "pulse"
  "vclock"
  "office"
  "media"
  "formats"
  "VelmoraLib"
  "soundhook dvdimager discburner reportsender"
  "dvd"
  "engine"
  "batch"
  "ui"
  "cli app"
)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do
    rank[$folder]=$i
  done
done

# The layer a path below src/ (or tests/) belongs to: its longest leading folder
# that is in the order; empty when there is none.
layer_of() {
  local path=$1 best="" folder
  for folder in "${!rank[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then
      best=$folder
    fi
  done
  printf '%s' "$best"
}

declare -A edges
failures=0

check_file() {
  local root=$1 file=$2 from=$3 include to
  while IFS= read -r include; do
    [[ -z $include ]] && continue
    case $include in
      support/*) [[ $root == tests ]] && continue ;;
    esac
    # Headers beside the including file (test helpers) belong to its folder.
    if [[ $include != */* ]]; then
      continue
    fi
    to=$(layer_of "$include")
    if [[ -z $to ]]; then
      echo "unknown folder: $root/$file includes \"$include\"" >&2
      failures=$((failures + 1))
      continue
    fi
    edges["$root/$from -> $to"]=$(( ${edges["$root/$from -> $to"]:-0} + 1 ))
    if [[ $to != "$from" && ${rank[$to]} -ge ${rank[$from]} ]]; then
      echo "upward include: $root/$file includes \"$include\" ($from -> $to)" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$root/$file")
}

for root in src tests; do
  while IFS= read -r file; do
    from=$(layer_of "$file")
    if [[ -z $from ]]; then
      [[ $root == tests && ( $file == support/* || $file != */* ) ]] && continue
      echo "folder without a place in the layer order: $root/$(dirname "$file")" >&2
      failures=$((failures + 1))
      continue
    fi
    check_file "$root" "$file" "$from"
  done < <(cd "$root" && find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sed 's|^\./||' | sort)
done

# The adapters: the headers of an outside system are included in its adapter
# folder only (tests, which use the real thing, may include them anywhere).
# Two readers of the X display that sit below the X11 adapter are known and
# listed here.
declare -A adapter_of=(
  [X11]=x11
  [pulse]=pulse
  [com]=office [cppu]=office [cppuhelper]=office [osl]=office [rtl]=office [sal]=office [uno]=office
)
system_readers=" diagnostics/MachineInfo.cpp reportsender/ReportNoticeWindow.cpp "
while IFS=: read -r file header; do
  system=${header%%/*}
  adapter=${adapter_of[$system]:-}
  [[ -z $adapter ]] && continue
  [[ $file == "$adapter"/* || $system_readers == *" $file "* ]] && continue
  echo "outside the adapter: src/$file includes <$header> (only src/$adapter may)" >&2
  failures=$((failures + 1))
done < <(cd src && grep -rHo --include='*.h' --include='*.cpp' --include='*.c' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*/[^>]*>' . |
         sed 's|^\./||; s|:[[:space:]]*#[[:space:]]*include[[:space:]]*<\(.*\)>$|:\1|' | sort)

# The matrix: one row per including folder, one column per included layer, both
# in layer order; a cell holds the number of includes.
ordered=()
for line in "${layers[@]}"; do
  for folder in $line; do
    ordered+=("$folder")
  done
done
print_matrix() {
  local root=$1 from to row cell used=0 i
  for from in "${ordered[@]}"; do
    for to in "${ordered[@]}"; do
      [[ -n ${edges["$root/$from -> $to"]:-} ]] && used=1
    done
  done
  ((used)) || return 0
  printf '\n%-22s' "$root/ includes:"
  for i in "${!ordered[@]}"; do printf ' %4s' "$((i + 1))"; done
  printf '\n'
  for i in "${!ordered[@]}"; do
    from=${ordered[$i]}
    row=""
    used=0
    for to in "${ordered[@]}"; do
      cell=${edges["$root/$from -> $to"]:-}
      [[ -n $cell ]] && used=1
      row+=$(printf ' %4s' "${cell:-.}")
    done
    ((used)) && printf '%-22s%s\n' "$((i + 1)) $from" "$row"
  done
  return 0
}
echo "Folder include matrix (row includes column; number of includes):"
print_matrix src
print_matrix tests
echo

if ((failures > 0)); then
  echo "check-layers: $failures include(s) against the layer order" >&2
  exit 1
fi
echo "check-layers: every include points down the layer order"
