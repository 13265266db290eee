#!/usr/bin/env bash
# The link rules of docs/layers.md kept true: each library's link line in its
# CMakeLists.txt names exactly what its row of the table says it may use. A link added
# or dropped on one side only fails here, naming the target and both lists.
#   tests/LayerLinks.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
page=$source_dir/docs/layers.md

# The table's words for what lies outside the project, as CMake names it.
outside() {
  case "$1" in
  "wx base") echo wx_base ;;
  "wx GUI") echo wx_gui ;;
  curl) echo CURL::libcurl ;;
  RapidJSON) echo mb_json ;;
  threads) echo Threads::Threads ;;
  Crypto++) echo PkgConfig::CRYPTOPP ;;
  cairo/pango) echo PkgConfig::CAIRO ;;
  JPEG) echo JPEG::JPEG ;;
  expat) echo EXPAT::EXPAT ;;
  cpp-httplib) echo PkgConfig::HTTPLIB ;;
  zlib) echo ZLIB::ZLIB ;;
  *) echo "?$1" ;;
  esac
}

# A library's link line: mb_library(NAME LINK ...), or for the stand-in, which is not
# one of the program's libraries, its target_link_libraries line without the keywords.
linked() {
  local name=$1 file=$2
  tr '\n' ' ' <"$file" |
    grep -oE "(mb_library|target_link_libraries)\($name [^)]*\)" | head -n 1 |
    sed -E "s/^[a-z_]+\($name //; s/\)$//" | tr ' ' '\n' |
    grep -vE '^(LINK|PUBLIC|PRIVATE|INTERFACE|)$' | sort -u
}

failures=0
rows=0
while IFS='|' read -r _ target folder _ uses _; do
  target=$(echo "$target" | tr -d '` ')
  folder=$(echo "$folder" | tr -d '` ')
  [[ $target =~ ^[A-Za-z]+$ && $folder == */ ]] || continue
  rows=$((rows + 1))
  # What follows a semicolon is said of the target, not linked by it.
  uses=${uses%%;*}
  expected=$(
    IFS=','
    for use in $uses; do
      use=$(echo "$use" | sed -E 's/^ +//; s/ +$//')
      if [[ $use == \`*\` ]]; then echo "${use//\`/}"; else outside "$use"; fi
    done | sort -u
  )
  file=$source_dir/${folder}CMakeLists.txt
  actual=$(linked "$target" "$file")
  if [ "$expected" != "$actual" ]; then
    echo "FAIL: $target ($file) links: $(echo $actual); docs/layers.md says: $(echo $expected)"
    failures=$((failures + 1))
  fi
done <"$page"

if [ "$rows" -eq 0 ]; then
  echo "FAIL: no table of targets read from $page"
  exit 1
fi
[ "$failures" -eq 0 ] && echo "the link lines of $rows targets match docs/layers.md"
exit $((failures > 0))
