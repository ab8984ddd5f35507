#!/usr/bin/env bash
# private_dirs.sh COMMAND...: runs the command with the configuration, state
# and runtime directories (GLOBALV.INI, the event logs, the registration area)
# in a fresh temporary directory, removed afterwards.
set -u
dirs=$(mktemp -d)
trap 'rm -rf "$dirs"' EXIT
export XDG_CONFIG_HOME=$dirs/config XDG_STATE_HOME=$dirs/state XDG_RUNTIME_DIR=$dirs/runtime
unset ZENDRIK_EVENTLOG_DIR
mkdir -p -m 700 "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
"$@"
