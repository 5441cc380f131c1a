#!/usr/bin/env bash
# Kills the real program at random moments of its first start (SIGKILL, nothing to clean up).
# Whatever a kill leaves must be no user hive or a complete one: every key and value of the
# installation's settings tree and the mark that the copy finished. A normal start then runs
# to the end of start-up with the scanner ready and the tree complete.
# usage: first_start_kills.sh PROGRAM_FOLDER [KILLS]   (PAGEMINT_KILL_MAX_MS: latest kill)
set -euo pipefail
program_dir=$1
kills=${2:-100}
max_ms=${PAGEMINT_KILL_MAX_MS:-900}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "section|value" lines of a hive under the settings root, the hive root's name dropped.
entries() {
  awk '/^\[/ { s = $0; sub(/^\[HKEY_[A-Z_]*/, "", s); next }
       /^"/ && s ~ /^\\Software\\Tessary Corp\\Book Scanner/ {
         n = $0; sub(/"=.*/, "\"", n); print s "|" n }' "$1" | sort -u
}
entries "$program_dir/machine.reg" >"$work/machine"

complete() { # hive -> 0 when it holds the whole tree and the mark
  grep -q '^"Installation Copied"=dword:00000001' "$1" || return 1
  entries "$1" >"$work/user"
  [ -z "$(comm -23 "$work/machine" "$work/user")" ]
}

start() { # folder -> starts the program with that folder as its user's home; prints the pid
  local home=$1
  mkdir -p "$home/run" && chmod 700 "$home/run"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run \
    QT_QPA_PLATFORM=offscreen PAGEMINT_USER_HIVE=$home/user.reg PAGEMINT_TRACE=$home/trace \
    PAGEMINT_VSCAN_CONTROL=$home/control "$program_dir/pagemint" >/dev/null 2>&1 &
  echo $!
}

partial=0 existing=0
for ((i = 1; i <= kills; i++)); do
  home=$work/$i
  mkdir -p "$home"
  pid=$(start "$home")
  sleep "$(printf '0.%03d' $((RANDOM % max_ms)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -e "$home/user.reg" ] || continue
  existing=$((existing + 1))
  if ! complete "$home/user.reg"; then
    partial=$((partial + 1))
    echo "kill $i left a partial hive:" >&2
    comm -23 "$work/machine" "$work/user" | head -5 >&2
    continue
  fi
  # A normal start on what the kill left.
  rm -f "$home/trace"
  pid=$(start "$home")
  for ((t = 0; t < 600; t++)); do
    grep -q "start-up complete" "$home/trace" 2>/dev/null && break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! grep -q "scanner ready" "$home/trace" || ! grep -q "start-up complete" "$home/trace"; then
    echo "start after kill $i did not complete:" >&2
    cat "$home/trace" >&2
    partial=$((partial + 1))
  fi
  rm -rf "$home"
done
echo "$kills kills, $existing left a hive, $partial partial or failed"
[ "$partial" -eq 0 ]
