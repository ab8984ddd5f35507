#!/usr/bin/env bash
# Program starts with a settings store read their options from the summary
# beside it while the store stays unchanged, without loading SQLite, and
# see every change at once: settings_summary.sh TAMRIN
set -u
tamrin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZENDRIK_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
export PATH=$(dirname "$tamrin"):$PATH
cd "$work"
failures=0

cat > set.rex <<'REXX'
call RegistryOpenRoot 'HKEY_CURRENT_USER'
call RegistryCreateKey 'Software\Zendrik\Rexx\ExecOptions'
call RegistrySetValue 'BoundsMessages', arg(1), 'REG_SZ'
REXX
# Whether the run wrote its start line (BoundsMessages) and loaded SQLite.
cat > probe.rex <<'REXX'
maps = '/proc/self/maps'
loaded = 'no sqlite'
do while lines(maps) > 0
  if pos('libsqlite3', linein(maps)) > 0 then loaded = 'sqlite'
end
say loaded
REXX
age() { touch -d '-1 hour' "$ZENDRIK_REGISTRY_DIR"/HKEY_CURRENT_USER.db*; }

# probe NAME EXPECTED: the probe's output with the start line reduced to a word
probe() {
  local got
  got=$("$tamrin" probe.rex 2>&1 | tr -d '\r' | sed -e '/^$/d' -e 's/^ORV600: .*/begins/' -e '/^ORV699: /d' | tr '\n' ' ')
  if [ "$got" != "$2 " ]; then
    echo "FAIL $1: [$got] (expected [$2 ])"
    failures=$((failures + 1))
  fi
}

"$tamrin" set.rex 1 >/dev/null
probe "just written" "begins sqlite"
age
probe "settled: summary written" "begins sqlite"
probe "from the summary" "begins no sqlite"
"$tamrin" set.rex 0 >/dev/null
probe "changed" "sqlite"
age
probe "settled again" "sqlite"
probe "from the new summary" "no sqlite"
head -c 20 "$ZENDRIK_REGISTRY_DIR"/HKEY_CURRENT_USER.summary > torn && mv torn "$ZENDRIK_REGISTRY_DIR"/HKEY_CURRENT_USER.summary
probe "torn summary" "sqlite"
probe "rewritten" "no sqlite"

[ "$failures" = 0 ] || exit 1
