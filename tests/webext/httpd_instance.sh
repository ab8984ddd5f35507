# A private Apache httpd for tests and benchmarks: event MPM, HTTPD_SERVERS
# worker processes (default 1) of HTTPD_THREADS threads each (default 64),
# listening on a free loopback port, with its whole configuration, logs, pid
# file, settings, registrations and event logs in one temporary directory.
# No system service or system file is touched. Sourced, not run.
#
# With more than one process, HTTPD_BUCKETS=1 gives the processes listening
# sockets of their own (SO_REUSEPORT), so the kernel spreads connections
# over them; a shared socket lets the first process to wake accept most
# connections and keep them alive. Every process is started at once and
# none is stopped for being idle.
#
#   httpd_instance_start DIR MOD_HALIX [EXTRA_CONF_FILE]
#       writes DIR/httpd.conf, starts httpd, waits until it answers; sets
#       HTTPD_PORT and HTTPD_PID; DIR/docs is the document root, served by
#       mod_halix for *.rex files. Returns non-zero when it would not start
#       (DIR/error.log says why).
#   httpd_instance_stop
#       stops it and waits for it to end; safe to call twice.
#
# Run as root, httpd serves as "nobody": everything it must write lives in
# DIR and belongs to that user.

HTTPD_BINARY=${HTTPD_BINARY:-/usr/sbin/apache2}
HTTPD_MODULES=${HTTPD_MODULES:-$(apxs -q LIBEXECDIR 2>/dev/null || echo /usr/lib/apache2/modules)}
HTTPD_PID=
HTTPD_PORT=

# A port nothing listens on now, below the range the system hands out as
# the local ports of outgoing connections (a benchmark's earlier client
# sockets would keep such a port taken); the start retries when httpd loses
# a race for it.
httpd_free_port() {
    local port i low high
    read -r low high < /proc/sys/net/ipv4/ip_local_port_range 2> /dev/null || low=32768
    [ "${low:-0}" -gt 12000 ] || low=32768
    for i in $(seq 1 50); do
        port=$((10000 + RANDOM % (low - 10000)))
        if ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

httpd_instance_write_conf() {
    local dir=$1 module=$2 extra=$3 user_lines= bucket_line=
    if [ "${HTTPD_BUCKETS:-0}" = 1 ] && [ "${HTTPD_SERVERS:-1}" -gt 1 ]; then
        # httpd makes (cores / ratio) buckets and gives process i bucket
        # i mod buckets; a bucket without a process would take connections
        # nobody accepts, so there are never more buckets than processes.
        local cores ratio
        cores=$(nproc)
        ratio=$(( (cores + HTTPD_SERVERS - 1) / HTTPD_SERVERS ))
        bucket_line="ListenCoresBucketsRatio $ratio"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        user_lines="User nobody
Group $(id -gn nobody)"
    fi
    cat > "$dir/httpd.conf" <<EOF
ServerRoot "$dir"
ServerName 127.0.0.1
Listen 127.0.0.1:$HTTPD_PORT
PidFile "$dir/run/httpd.pid"
DefaultRuntimeDir "$dir/run"
Mutex file:$dir/run default
ErrorLog "$dir/error.log"
LogLevel warn
$user_lines
LoadModule mpm_event_module "$HTTPD_MODULES/mod_mpm_event.so"
LoadModule authz_core_module "$HTTPD_MODULES/mod_authz_core.so"
LoadModule authn_core_module "$HTTPD_MODULES/mod_authn_core.so"
LoadModule authn_file_module "$HTTPD_MODULES/mod_authn_file.so"
LoadModule auth_basic_module "$HTTPD_MODULES/mod_auth_basic.so"
LoadModule authz_user_module "$HTTPD_MODULES/mod_authz_user.so"
LoadModule cgid_module "$HTTPD_MODULES/mod_cgid.so"
LoadModule halix_module "$module"
ScriptSock "$dir/run/cgid.sock"
StartServers ${HTTPD_SERVERS:-1}
ServerLimit ${HTTPD_SERVERS:-1}
ThreadLimit ${HTTPD_THREADS:-64}
ThreadsPerChild ${HTTPD_THREADS:-64}
MaxRequestWorkers $((${HTTPD_THREADS:-64} * ${HTTPD_SERVERS:-1}))
MinSpareThreads 1
MaxSpareThreads $((${HTTPD_THREADS:-64} * ${HTTPD_SERVERS:-1}))
$bucket_line
MaxConnectionsPerChild 0
KeepAliveTimeout 5
DocumentRoot "$dir/docs"
<Directory />
    Require all denied
    AllowOverride None
</Directory>
<Directory "$dir/docs">
    Require all granted
    Options FollowSymLinks
</Directory>
HalixExtension Halix
HalixTimeLimit 30
<FilesMatch "\\.rex\$">
    SetHandler halix-rexx
</FilesMatch>
EOF
    if [ -n "$extra" ]; then cat "$extra" >> "$dir/httpd.conf"; fi
}

httpd_instance_start() {
    local dir=$1 module=$2 extra=$3 attempt
    mkdir -p "$dir/docs" "$dir/run" "$dir/state" "$dir/events" "$dir/registry" "$dir/xdg" "$dir/home"
    chmod 0700 "$dir/xdg"
    # Run as root, the server's parent keeps its registrations in this
    # private directory, away from the root user's own; the workers, another
    # user, keep theirs in that user's.
    if [ "$(id -u)" -eq 0 ]; then
        # The worker user writes its event log, settings and registrations here
        # and reads the documents.
        chmod 0755 "$dir"
        chown -R nobody "$dir/run" "$dir/state" "$dir/events" "$dir/registry" "$dir/home"
    fi
    for attempt in 1 2 3 4 5; do
        HTTPD_PORT=$(httpd_free_port) || return 1
        httpd_instance_write_conf "$dir" "$module" "$extra"
        : > "$dir/error.log"
        env ZENDRIK_EVENTLOG_DIR="$dir/events" ZENDRIK_REGISTRY_DIR="$dir/registry" \
            XDG_RUNTIME_DIR="$dir/xdg" XDG_STATE_HOME="$dir/state" XDG_CONFIG_HOME="$dir/home" HOME="$dir/home" \
            "$HTTPD_BINARY" -f "$dir/httpd.conf" -DFOREGROUND 2>> "$dir/error.log" &
        HTTPD_PID=$!
        local i
        for i in $(seq 1 100); do
            if ! kill -0 "$HTTPD_PID" 2>/dev/null; then break; fi
            if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$HTTPD_PORT/"; then return 0; fi
            sleep 0.1
        done
        httpd_instance_stop
        grep -q 'Address already in use' "$dir/error.log" || return 1
    done
    return 1
}

httpd_instance_stop() {
    [ -n "$HTTPD_PID" ] || return 0
    kill -TERM "$HTTPD_PID" 2>/dev/null
    local i
    for i in $(seq 1 100); do
        kill -0 "$HTTPD_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$HTTPD_PID" 2>/dev/null
    wait "$HTTPD_PID" 2>/dev/null
    HTTPD_PID=
}
