#!/usr/bin/env bash
# The link check fails where a link and the table differ however the link was written:
# each case changes a copy of the project's build files and its table, and the check
# must fail naming the target (or pass, for a new library given its row).
#   tests/LayerLinksCases.sh SOURCE_DIR [CMAKE]
set -uo pipefail
source_dir=$1
cmake=${2:-cmake}
check=$source_dir/tests/LayerLinks.sh

scratch=$(mktemp -d /tmp/mb-layer-cases.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# What the configure of the program's targets reads: all but the builds, the tests, the
# benches and the fuzz targets, which the check leaves out.
pristine=$scratch/pristine
mkdir -p "$pristine/tests"
for entry in "$source_dir"/*; do
  [ -e "$entry" ] || continue
  case "$(basename "$entry")" in
  build* | tests | bench | fuzz) ;;
  *) cp -r "$entry" "$pristine/" ;;
  esac
done

failures=0
# case NAME EXPECTED CHANGE: EXPECTED is "pass" or the text the failure must show.
case_() {
  local name=$1 expected=$2 change=$3 tree=$scratch/tree output status
  rm -rf "$tree"
  cp -r "$pristine" "$tree"
  (cd "$tree" && eval "$change")
  output=$(bash "$check" "$tree" "$cmake" 2>&1)
  status=$?
  if [ "$expected" = pass ]; then
    [ "$status" -eq 0 ] && return
  elif [ "$status" -ne 0 ] && grep -qF -- "$expected" <<<"$output"; then
    return
  fi
  echo "FAIL: $name: expected ${expected}, the check said (status $status):"
  echo "$output" | sed 's/^/    /'
  failures=$((failures + 1))
}

case_ "the project as it is" pass ":"
case_ "a second link line" "FAIL: Quendry (Quendry/) links" \
  "echo 'target_link_libraries(Quendry PUBLIC wx_gui)' >>Quendry/CMakeLists.txt"
case_ "a link line in another folder's file" "FAIL: Quendry (Quendry/) links" \
  "echo 'target_link_libraries(Quendry PUBLIC wx_gui)' >>Quendry/ui/CMakeLists.txt"
case_ "a private link" "FAIL: QBCommon (QBCommon/) links" \
  "echo 'target_link_libraries(QBCommon PRIVATE CommonUi)' >>QBCommon/CMakeLists.txt"
case_ "a deleted row" "FAIL: Pdf links: " \
  "sed -i '/^| \`Pdf\` |/d' docs/layers.md"
case_ "a row without its library" "FAIL: docs/layers.md has a row for Ghost" \
  "sed -i 's/^| \`Pdf\` |/| \`Ghost\` | \`Ghost\/\` | nothing | \`Common\` |\n&/' docs/layers.md"
new_library="mkdir -p Quendry/extra && echo 'int QuendryExtraPart() { return 0; }' >Quendry/extra/Part.cpp &&
  echo 'mb_library(Quendry_extra LINK Common)' >Quendry/extra/CMakeLists.txt &&
  sed -i 's|^add_subdirectory(Quendry)$|&\nadd_subdirectory(Quendry/extra)|' CMakeLists.txt"
case_ "a new library without a row" "FAIL: Quendry_extra links: Common; docs/layers.md has no row" "$new_library"
case_ "a new library with its row" pass "$new_library &&
  sed -i 's/^| \`QuendryUi\` |/| \`Quendry_extra\` | \`Quendry\/extra\/\` | a part of the data | \`Common\` |\n&/' docs/layers.md"

[ "$failures" -eq 0 ] && echo "the link check failed and passed where it should"
exit $((failures > 0))
