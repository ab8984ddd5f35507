#!/usr/bin/env bash
# Load benchmark of the web-server extension: wrk against a private httpd,
# each page served by mod_halix and Halix (engine in the server) and the same
# page run as a CGI program by regina, side by side. Prints a table of
# requests per second, non-2xx answers, the workers' resident memory after
# each run and how evenly the run used the worker processes.
#
#   bench/web/run.sh [BUILD_DIR]       (default: build)
# Environment: RUNS (default 3), DURATION (default 10s), THREADS (2), CONNECTIONS (32),
# SERVERS (worker processes, default one per core: each process runs one
# program at a time in its engine, as CGI runs one process per request),
# SERVER_THREADS (threads per worker process, default 32), BUCKETS (1: each
# process listens on a socket of its own, so wrk's keep-alive connections
# are spread over the processes; 0: one shared socket).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
runs=${RUNS:-3} duration=${DURATION:-10s} threads=${THREADS:-2} connections=${CONNECTIONS:-32}
HTTPD_SERVERS=${SERVERS:-$(nproc)} HTTPD_THREADS=${SERVER_THREADS:-32} HTTPD_BUCKETS=${BUCKETS:-1}
. "$root/tests/webext/httpd_instance.sh"
for tool in wrk curl regina "$HTTPD_BINARY"; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/halix-bench-XXXXXX)
trap 'httpd_instance_stop; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -p "$work/docs/cgi"
regina=$(command -v regina)
for page in hello table; do
    cp "$root/bench/web/$page.rex" "$work/docs/$page.rex"
    # The CGI form: the same program behind the header a CGI program writes.
    { echo "#!$regina"; echo "say 'Content-Type: text/html'"; echo "say ''"; cat "$root/bench/web/$page.rex"; } \
        > "$work/docs/cgi/$page.cgi"
    chmod 0755 "$work/docs/cgi/$page.cgi"
done
cat > "$work/extra.conf" <<CONF
<Directory "$work/docs/cgi">
    Options +ExecCGI
    SetHandler cgi-script
</Directory>
CONF
[ "$(id -u)" -eq 0 ] && chmod -R a+rX "$work/docs"
httpd_instance_start "$work" "$build/webext/mod_halix.so" "$work/extra.conf" || { cat "$work/error.log"; exit 1; }
url="http://127.0.0.1:$HTTPD_PORT"
for page in hello table; do
    cmp -s <(curl -s "$url/$page.rex") <(curl -s "$url/cgi/$page.cgi") ||
        echo "warning: $page differs between the two servers" >&2
done

worker_rss() {  # resident KiB of the worker processes (not the parent)
    local total=0 pid rss
    for pid in $(pgrep -P "$HTTPD_PID"); do
        rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status 2> /dev/null)
        total=$((total + ${rss:-0}))
    done
    echo $total
}

worker_cpu() {  # "pid ticks" of user and system time, one line per worker process
    local pid
    for pid in $(pgrep -P "$HTTPD_PID"); do
        awk -v pid="$pid" '{print pid, $14 + $15}' /proc/$pid/stat 2> /dev/null
    done
}

# How evenly a run used the worker processes: the busiest one's CPU time
# over the mean of those that worked at all, and how many worked. One
# process doing nearly everything shows as a large first figure.
spread() {  # before after (outputs of worker_cpu)
    awk 'NR == FNR {start[$1] = $2; next}
         {d = $2 - start[$1]; if (d > 0) {n++; sum += d; if (d > max) max = d}}
         END {if (n) printf "%.1f of %d", max / (sum / n), n; else print "-"}' <(echo "$1") <(echo "$2")
}

measure() {  # label url
    local out rps non2xx before
    before=$(worker_cpu)
    out=$(wrk -t"$threads" -c"$connections" -d"$duration" "$2")
    rps=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
    non2xx=$(echo "$out" | awk '/Non-2xx or 3xx responses:/ {print $5}')
    errors=$(echo "$out" | awk '/Socket errors:/ {print $0}' | sed 's/^ *//')
    printf '| %-14s | %10s | %7s | %9s | %-8s | %s\n' "$1" "$rps" "${non2xx:-0}" "$(worker_rss)" \
        "$(spread "$before" "$(worker_cpu)")" "${errors:+$errors}"
}

echo "wrk -t$threads -c$connections -d$duration, $runs runs per page, $HTTPD_SERVERS processes of $HTTPD_THREADS threads;"
echo "RSS: the worker processes after the run, KiB; spread: busiest worker's CPU time / mean, of how many"
echo
echo "| page           |  req/s     | non-2xx | RSS KiB   | spread   |"
echo "|----------------|------------|---------|-----------|----------|"
for page in hello table; do
    for run in $(seq 1 "$runs"); do measure "halix $page" "$url/$page.rex"; done
    for run in $(seq 1 "$runs"); do measure "cgi $page" "$url/cgi/$page.cgi"; done
done
