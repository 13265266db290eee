#!/usr/bin/env bash
# The link rules of docs/layers.md kept true: what each of the project's libraries
# links, as CMake itself resolves it from every link line wherever it stands (the link
# graph of a configure of its own, --graphviz), is exactly what its row of the table
# says it may use; a library without a row and a row without its library fail too. Each
# failure names the target and both lists. A new library needs only its row.
#   tests/LayerLinks.sh SOURCE_DIR [CMAKE]
set -uo pipefail
source_dir=$1
cmake=${2:-cmake}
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
# The project's own wrappers of outside libraries, which are no layer of their own.
wrappers="wx_base wx_gui mb_json"

scratch=$(mktemp -d /tmp/mb-layer-links.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The program's targets only: the tests, benches and fuzz targets are no layers.
if ! "$cmake" -S "$source_dir" -B "$scratch/build" -G Ninja -DMB_BUILD_TESTS=OFF -DMB_BUILD_BENCH=OFF \
  -DMB_BUILD_FUZZ=OFF --graphviz="$scratch/links.dot" >"$scratch/configure.log" 2>&1; then
  echo "FAIL: the configure that gives the link graph failed:"
  tail -n 20 "$scratch/configure.log"
  exit 1
fi
graph=$scratch/links.dot

# The libraries the project defines: every library node (static, shared, module,
# object or interface) but the imported ones ("Name::Name") and the wrappers.
libraries=$(
  sed -nE 's/^ *"node[0-9]+" \[ label = "([^"]+)", shape = (octagon|doubleoctagon|tripleoctagon|hexagon|pentagon) \];$/\1/p' \
    "$graph" | grep -v '::' | grep -vxF -f <(tr ' ' '\n' <<<"$wrappers") | sort -u
)
# What a target links directly, PUBLIC, PRIVATE or INTERFACE: each edge of the graph
# ends with "// FROM -> TO".
linked() {
  sed -nE 's|^.*// (.+) -> (.+)$|\1\t\2|p' "$graph" | awk -F '\t' -v t="$1" '$1 == t { print $2 }' | sort -u
}

failures=0
rows=0
with_row=
while IFS='|' read -r _ target folder _ uses _; do
  target=$(echo "$target" | tr -d '` ')
  folder=$(echo "$folder" | tr -d '` ')
  [[ $target =~ ^[A-Za-z_]+$ && $folder == */ ]] || continue
  rows=$((rows + 1))
  with_row="$with_row $target"
  if ! grep -qxF -- "$target" <<<"$libraries"; then
    echo "FAIL: docs/layers.md has a row for $target ($folder), which is no library of the build"
    failures=$((failures + 1))
    continue
  fi
  # What follows a semicolon is said of the target, not linked by it.
  uses=${uses%%;*}
  expected=$(
    IFS=','
    for use in $uses; do
      use=$(echo "$use" | sed -E 's/^ +//; s/ +$//')
      if [[ $use == \`*\` ]]; then echo "${use//\`/}"; else outside "$use"; fi
    done | sort -u
  )
  actual=$(linked "$target")
  if [ "$expected" != "$actual" ]; then
    echo "FAIL: $target ($folder) links: $(echo $actual); docs/layers.md says: $(echo $expected)"
    failures=$((failures + 1))
  fi
done <"$page"

if [ "$rows" -eq 0 ]; then
  echo "FAIL: no table of targets read from $page"
  exit 1
fi
for library in $libraries; do
  if ! tr ' ' '\n' <<<"$with_row" | grep -qxF -- "$library"; then
    echo "FAIL: $library links: $(echo $(linked "$library")); docs/layers.md has no row for it"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "the links of $rows libraries, as CMake resolves them, match docs/layers.md"
exit $((failures > 0))
