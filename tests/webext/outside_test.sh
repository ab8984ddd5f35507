#!/usr/bin/env bash
# A server function called by a program that no request runs gets an error
# text and touches no request.
#
#   outside_test.sh TAMRIN HALIX_DIR
set -u
tamrin=$1 halix_dir=$2
work=$(mktemp -d /tmp/halix-outside-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/xdg" "$work/events" "$work/registry" && chmod 0700 "$work/xdg"
cat > "$work/outside.rex" <<'REXX'
call RxFuncAdd 'HTTPWriteClient', 'Halix', 'RxToISAPI'
call RxFuncAdd 'HTTPGetServerVariable', 'Halix', 'RxToISAPI'
say HTTPWriteClient('text')
say HTTPGetServerVariable('REMOTE_ADDR')
REXX
expected="Error: ISAPI Function HTTPWriteClient called outside a request.
Error: ISAPI Function HTTPGetServerVariable called outside a request."
actual=$(env LD_LIBRARY_PATH="$halix_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" XDG_RUNTIME_DIR="$work/xdg" \
    ZENDRIK_EVENTLOG_DIR="$work/events" ZENDRIK_REGISTRY_DIR="$work/registry" "$tamrin" "$work/outside.rex" 2>&1)
if [ "$actual" != "$expected" ]; then
    echo "FAIL: expected"; echo "$expected"; echo "got"; echo "$actual"
    exit 1
fi
