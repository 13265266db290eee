#!/usr/bin/env bash
# --help, or an argument a script does not know, prints its usage and does nothing else;
# its real arguments still get past the check. Each script runs from a copy of the
# scripts in an empty tree, with a HOME of its own, and its first step (scripts/setup)
# replaced by one that only records the call: a script that went on shows it without
# building, installing or overwriting anything here.
#   tests/ScriptsUsage.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d --tmpdir mb-scripts.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/fuzz" "$work/home"
cp -r "$source_dir/scripts" "$tree/"
cp "$source_dir/fuzz/CMakeLists.txt" "$tree/fuzz/"
printf '#!/usr/bin/env bash\necho setup >>"%s"\nexit 97\n' "$work/calls" >"$tree/scripts/setup"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
listing() { (cd "$tree" && find . | sort); }
before=$(listing)

# script, expected status, then its arguments. 0: the usage on stdout; 2: the usage
# on stderr; 97: the arguments were taken and the script went on to scripts/setup.
cases=(
  "fuzz 0 --help"
  "fuzz 0 -h"
  "fuzz 2 --bogus"
  "fuzz 2 no_such_target"
  "fuzz 2 json 0"
  "fuzz 2 json ten"
  "fuzz 2 json 10 more"
  "fuzz 97"
  "fuzz 97 json 5"
  "fuzz 97 all 5"
  "demo-credentials 0 --help"
  "demo-credentials 2 --force"
  "screenshots 0 --help"
  "screenshots 2 docs"
  "bench 0 --help"
  "bench 0 --invoices 2000 --help"
  "bench 2 --bogus"
  "bench 2 --customers"
  "bench 2 --items many"
  "bench 2 --scaling 1000,"
  "bench 97"
  "bench 97 --repetitions 1 --customers 50 --items 10 --invoices 200 --scaling 100,200 --keep"
  "bench 97 --benchmark_filter=open"
  "test 0 -h"
  "test 2 --bogus"
  "test 2 --sanitize --tsan"
  "test 97"
  "test 97 --sanitize"
  "test 97 --tsan"
  "run 2 --bogus"
  "run 2 --standin more"
  "run 97"
  "run 97 --standin"
)
# Every script answers --help with its usage and nothing else.
for script in "$source_dir"/scripts/*; do
  head -1 "$script" | grep -q '^#!.*bash' || continue
  name=$(basename "$script")
  [ "$name" = setup ] || cases+=("$name 0 --help")
done
for c in "${cases[@]}"; do
  read -r -a words <<<"$c"
  script=${words[0]}
  want=${words[1]}
  args=("${words[@]:2}")
  rm -f "$work/calls"
  out=$(HOME=$work/home bash "$tree/scripts/$script" "${args[@]}" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
  [ "$status" -eq "$want" ] || fail "$c: status $status, expected $want (stdout: $out; stderr: $err)"
  case "$want" in
    0) [[ $out == "usage: scripts/$script"* && -z $err ]] || fail "$c: the usage is not on stdout alone" ;;
    2) [[ $err == "usage: scripts/$script"* && -z $out ]] || fail "$c: the usage is not on stderr alone" ;;
  esac
  if [ "$want" -eq 97 ]; then
    [ -f "$work/calls" ] || fail "$c: the arguments were refused"
  else
    [ ! -e "$work/calls" ] || fail "$c: went on past the usage"
    [ -z "$(ls -A "$work/home")" ] || fail "$c: created $(ls -A "$work/home")"
    [ "$(listing)" = "$before" ] || fail "$c: changed the tree"
  fi
done

# scripts/setup itself, with the commands it would install or inspect with replaced by
# ones that only record the call.
stubs=$work/stubs
mkdir -p "$stubs"
for command in apt-get sudo dpkg-query locale locale-gen tee; do
  printf '#!/usr/bin/env bash\necho %s >>"%s"\nexit 0\n' "$command" "$work/calls" >"$stubs/$command"
  chmod +x "$stubs/$command"
done
for c in "0 --help" "0 -h" "2 --bogus" "2 --help more"; do
  read -r -a words <<<"$c"
  rm -f "$work/calls"
  out=$(PATH=$stubs:$PATH HOME=$work/home bash "$source_dir/scripts/setup" "${words[@]:1}" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
  [ "$status" -eq "${words[0]}" ] || fail "setup $c: status $status (stdout: $out; stderr: $err)"
  if [ "${words[0]}" -eq 0 ]; then
    [[ $out == "usage: scripts/setup"* && -z $err ]] || fail "setup $c: the usage is not on stdout alone"
  else
    [[ $err == "usage: scripts/setup"* && -z $out ]] || fail "setup $c: the usage is not on stderr alone"
  fi
  [ ! -e "$work/calls" ] || fail "setup $c: went on past the usage ($(tr '\n' ' ' <"$work/calls"))"
done
rm -f "$work/calls"
PATH=$stubs:$PATH bash "$source_dir/scripts/setup" >/dev/null 2>&1
grep -qx dpkg-query "$work/calls" 2>/dev/null || fail "setup without arguments: it checked no package"

# The one script that runs without scripts/setup: its real call still makes the file.
out=$(HOME=$work/home bash "$tree/scripts/demo-credentials" 2>&1)
[ -f "$work/home/.Marrowbill/demo-standin-credentials" ] && [ "$out" = "$work/home/.Marrowbill/demo-standin-credentials" ] ||
  fail "demo-credentials without arguments: $out"

[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
