#!/usr/bin/env bash
# The web-server extension in a private Apache httpd, driven with curl.
#
#   httpd_test.sh MOD_HALIX HALIX_EVENTS TAMRIN HALIX_DIR
#
# Starts httpd on a free loopback port with a configuration generated in a
# temporary directory, serves the programs of docs/ through mod_halix and
# Halix, and checks responses and the event log. The server is stopped and
# the directory removed on every way out. Exits 77 (skipped) when HALIX_SKIP
# gives a reason, or when httpd or curl is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
mod_halix=$(realpath "$1") halix_events=$(realpath "$2")

if [ -n "${HALIX_SKIP:-}" ]; then echo "skipped: $HALIX_SKIP"; exit 77; fi
. "$here/httpd_instance.sh"
for tool in "$HTTPD_BINARY" apxs curl htpasswd; do
    command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/halix-httpd-XXXXXX)
cleanup() {
    httpd_instance_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_eq() {  # name expected actual
    if [ "$2" != "$3" ]; then
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20
    fi
}

# Documents: the test programs, a program outside the root reached through a
# link, a protected folder, and the files the transfers use.
mkdir -p "$work/docs/auth" "$work/outside"
cp "$here"/docs/*.rex "$work/docs/"
mv "$work/docs/outside.rex" "$work/outside/"
ln -s "$work/outside/outside.rex" "$work/docs/link.rex"
ln -s "$work/outside" "$work/docs/linkdir"
cp "$here/docs/auth.rex" "$work/docs/auth/"
head -c 1048576 /dev/urandom > "$work/docs/big.bin"
head -c 102400 /dev/urandom > "$work/body.bin"
printf 'a\0b,c\0d' >> "$work/body.bin"  # NUL bytes and a comma, certainly
htpasswd -b -c "$work/htpasswd" webuser 's3cret-Pw' 2> /dev/null
cat > "$work/extra.conf" <<EOF
<Files "loop.rex">
    HalixTimeLimit 5
</Files>
<Files "capped.rex">
    HalixMaxBody 1000
</Files>
<Directory "$work/docs/auth">
    AuthType Basic
    AuthName "halix test"
    AuthUserFile "$work/htpasswd"
    Require valid-user
</Directory>
EOF
cp "$here/docs/args.rex" "$work/docs/capped.rex"
[ "$(id -u)" -eq 0 ] && chmod -R a+rX "$work/docs" "$work/outside" "$work/htpasswd"

if ! httpd_instance_start "$work" "$mod_halix" "$work/extra.conf"; then
    echo "httpd would not start:"
    cat "$work/error.log"
    exit 1
fi
url="http://127.0.0.1:$HTTPD_PORT"
get() { curl -s --max-time 60 "$@"; }
status_of() { curl -s --max-time 60 -o /dev/null -w '%{http_code}' "$@"; }

events() {
    env ZENDRIK_EVENTLOG_DIR="$work/events" "$halix_events"
}
# Waits until an event line matching the pattern is in the log.
expect_event() {  # name pattern
    local i
    for i in $(seq 1 100); do
        events | grep -qE "$2" && return 0
        sleep 0.2
    done
    fail "$1: no event matching $2"
    events | tail -5
}

# ---- Arguments and variables ------------------------------------------------------------

while IFS='|' read -r name query expected; do
    expect_eq "GET $name" "$(printf "$expected")" "$(get "$url/args.rex$query")"
done <<'EOF'
three arguments|?a,b,c|count 3\n[a]\n[b]\n[c]\nmethod GET query [a,b,c]
no query string||count 0\nmethod GET query []
empty pieces|?,x,|count 3\n[]\n[x]\n[]\nmethod GET query [,x,]
EOF
long_query=$(printf 'q%.0s' $(seq 1 2000))
expect_eq "a query longer than 260 bytes" "count 1" "$(get "$url/args.rex?$long_query" | head -1)"
expect_eq "QUERY_STRING longer than 260 bytes" 2000 \
    "$(get "$url/args.rex?$long_query" | sed -n 's/^method GET query \[\(.*\)\]$/\1/p' | tr -d '\n' | wc -c)"

expect_eq "POST of 10 bytes" "$(printf 'length 10 type text/plain\nclient_data 10 read 10 same 1\nargs 3 first [x]\ncrc 782C792C 7A212121')" \
    "$(get -H 'Content-Type: text/plain' --data-binary 'x,y,  z!!!' "$url/post.rex")"
size=$(stat -c %s "$work/body.bin")
expect_eq "POST of 100 KB with NUL bytes: variables" \
    "length $size type application/octet-stream|client_data $size read $size same 1" \
    "$(get -H 'Content-Type: application/octet-stream' --data-binary @"$work/body.bin" "$url/post.rex" | head -2 | paste -sd'|')"
get -H 'Content-Type: application/octet-stream' --data-binary @"$work/body.bin" "$url/echo.rex" > "$work/echoed"
cmp -s "$work/echoed" "$work/body.bin" || fail "POST of 100 KB with NUL bytes: HTTPReadClient did not give the body whole"
chunked=$(get -H 'Transfer-Encoding: chunked' --data-binary @"$work/body.bin" "$url/echo.rex" | cmp -s - "$work/body.bin" && echo same)
expect_eq "a chunked body reaches HTTPReadClient whole" same "$chunked"
expect_eq "a body over HalixMaxBody" 413 "$(status_of --data-binary "$(printf 'z%.0s' $(seq 1 2000))" "$url/capped.rex")"

# ---- The server functions ------------------------------------------------------------------

long_header=$(printf 'y%.0s' $(seq 1 1000))
expect_eq "server functions" "$(cat <<'EOF'
write2 Error: ISAPI Function HTTPWriteClient requires 1 or 1 Args, 2 found.
lower GET
missing Error: GetServerVariable returned 1413.
empty []
nofile Error: ISAPI TransmitFile() open failed for /nonexistent/file.bin.
long 1000
allhttp 1
readargs Error: ISAPI Function HTTPReadClient requires 0 or 0 Args, 1 found.
pull []
pulled []
<b>bold</b>
syntax 40
EOF
)" "$(get -H "X-Long: $long_header" "$url/functions.rex")"

get "$url/transmit.rex?big.bin" > "$work/transmitted"
cmp -s "$work/transmitted" "$work/docs/big.bin" || fail "HTTPTransmitFile of 1 MB is not byte-identical"

headers=$(curl -s --max-time 60 -D - -o "$work/redirect.body" "$url/redirect.rex" | tr -d '\r')
expect_eq "redirect status" "HTTP/1.1 302 Found" "$(echo "$headers" | head -1)"
expect_eq "redirect location" "Location: http://127.0.0.1/elsewhere" "$(echo "$headers" | grep '^Location:')"
expect_eq "a redirect holding CR LF is refused" "refused Error: ServerSupportFunction returned 1. sent 0" \
    "$(cat "$work/redirect.body")"
echo "$headers" | grep -qi '^Set-Cookie' && fail "a header was split into the response"

headers=$(curl -s --max-time 60 -D - -o /dev/null "$url/header.rex" | tr -d '\r')
expect_eq "own header: status" "HTTP/1.1 201 Created" "$(echo "$headers" | head -1)"
expect_eq "own header: fields" "Content-Type: text/plain|X-Halix: yes" \
    "$(echo "$headers" | grep -E '^(Content-Type|X-Halix):' | sort | paste -sd'|')"

# Output gathered into one buffer keeps its order across the buffer's size,
# and a header after output is refused as before.
{
    echo one
    echo 'late Error: ServerSupportFunction returned 3.'
    printf 'b%.0s' $(seq 1 20000)
    printf three
    printf 'd%.0s' $(seq 1 10000); echo
    printf 'e%.0s' $(seq 1 10000); echo
    echo end
} > "$work/mixed.expected"
headers=$(curl -s --max-time 60 -D - -o "$work/mixed.out" "$url/mixed.rex" | tr -d '\r')
cmp -s "$work/mixed.out" "$work/mixed.expected" || fail "output of mixed kinds and sizes is not in the order written"
expect_eq "a header after output" "HTTP/1.1 200 OK|" \
    "$(echo "$headers" | head -1)|$(echo "$headers" | grep '^X-Late')"

# ---- Failures -----------------------------------------------------------------------------------

expect_eq "a missing program" 500 "$(status_of "$url/missing.rex")"
expect_event "a missing program" "^0xC0000006\|Orvane\|$work/docs/missing.rex\|-43$"

# Paths that leave the document root never run: the server refuses the
# ".." forms itself, the extension refuses what a link reaches.
for path in /../outside/outside.rex /%2e%2e/outside/outside.rex /auth/%2e%2e/%2e%2e/outside/outside.rex \
            /auth/..%2f..%2foutside/outside.rex \
            /link.rex /linkdir/outside.rex; do
    code=$(curl -s --max-time 60 --path-as-is -o "$work/refused" -w '%{http_code}' "$url$path")
    case $code in 400 | 403 | 404) ;; *) fail "$path: status $code" ;; esac
    grep -q outside "$work/refused" && fail "$path: the program outside the root ran"
done
expect_eq "a link out of the root" 403 "$(status_of "$url/link.rex")"
expect_event "a link out of the root" "^0xC0000010\|Orvane\|$work/docs/link.rex\|"

# ---- Authentication ---------------------------------------------------------------------------

expect_eq "basic authentication" "type [Basic] user [webuser]|pass [s3cret-Pw]" \
    "$(get -u 'webuser:s3cret-Pw' "$url/auth/auth.rex" | paste -sd'|')"
expect_eq "no credentials" 401 "$(status_of "$url/auth/auth.rex")"
cp "$work/docs/auth/auth.rex" "$work/docs/open.rex"
expect_eq "credentials nobody checked" "type [] user []|no password" \
    "$(get -u 'webuser:s3cret-Pw' "$url/open.rex" | paste -sd'|')"
expect_event "a failing authenticated run" "^0xC0000006\|Orvane\|$work/docs/auth/auth.rex\|"
if events | grep -q 's3cret-Pw'; then fail "the password reached the event log"; fi
grep -q 's3cret-Pw' "$work/error.log" && fail "the password reached the server log"

# ---- The cache follows the file --------------------------------------------------------------

echo "say 'first'" > "$work/docs/edited.rex"
expect_eq "a new program" first "$(get "$url/edited.rex")"
expect_eq "the cached program" first "$(get "$url/edited.rex")"
echo "say 'second'" > "$work/docs/edited.rex.new"
touch -d '+2 seconds' "$work/docs/edited.rex.new"
mv "$work/docs/edited.rex.new" "$work/docs/edited.rex"
expect_eq "an edited program" second "$(get "$url/edited.rex")"

# ---- Threads --------------------------------------------------------------------------------

pids=()
for i in $(seq 1 64); do
    get "$url/sleeper.rex?req$i" > "$work/sleeper.$i" &
    pids+=($!)
done
wait "${pids[@]}"  # not a bare wait: httpd is a child of this shell too
bad=0
for i in $(seq 1 64); do
    expected=$(printf 'start req%s\nmiddle req%s 2001000\nend req%s' "$i" "$i" "$i")
    [ "$(cat "$work/sleeper.$i")" = "$expected" ] || bad=$((bad + 1))
done
[ $bad -eq 0 ] || fail "64 parallel requests: $bad responses were not their own"

# A looping program is halted at its time limit; others are served meanwhile.
marker=$work/state/loop.started
get "$url/loop.rex?$marker" > "$work/loop.out" &
loop_pid=$!
for i in $(seq 1 300); do
    [ -e "$marker" ] && break
    sleep 0.02
done
[ -e "$marker" ] || fail "the looping program did not start"
expect_eq "served beside a looping program" "count 1" "$(get "$url/args.rex?beside" | head -1)"
kill -0 "$loop_pid" 2> /dev/null || fail "the looping program ended before the time limit"
wait "$loop_pid"
expect_eq "a looping program's output" looping "$(cat "$work/loop.out")"
expect_event "a halted program" "^0xC0000006\|Orvane\|$work/docs/loop.rex\|-4$"

# A client that goes away ends its program (error 48), freeing the worker.
curl -s --max-time 60 "$url/flood.rex" | head -c 200000 > /dev/null
expect_event "a client that went away" "^0xC0000006\|Orvane\|$work/docs/flood.rex\|-48$"

# Every failing request above detached its thread: none ran short of an
# engine entry, and the workers still serve.
if events | grep -q '^0xC000000E'; then fail "a request found no engine entry"; fi
expect_eq "after the failures" "count 2" "$(get "$url/args.rex?after,all" | head -1)"

if grep -E 'AH00052|Segmentation|double free|terminate called' "$work/error.log"; then
    fail "the server log shows a crash"
fi
if [ $failures -ne 0 ]; then
    echo "--- error.log"
    tail -30 "$work/error.log"
    exit 1
fi
echo "all httpd checks passed"
