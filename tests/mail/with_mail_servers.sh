#!/bin/bash
# Runs a command with a private SMTP server (postfix) and IMAP server
# (dovecot) on free loopback ports, and stops both when the command ends,
# whatever way it ends.
#
#   with_mail_servers.sh COMMAND [ARGS...]
#
# Mail for tester@example.test is delivered by postfix into a Maildir under a
# temporary directory, where dovecot serves it to the user "tester". Nothing
# of the system's own mail configuration is read or touched. The command sees:
#   MAIL_TEST_DIR        the temporary directory (removed afterwards)
#   MAIL_TEST_SMTP_PORT  the SMTP port on 127.0.0.1
#   MAIL_TEST_IMAP_PORT  the IMAP port on 127.0.0.1
#   MAIL_TEST_USER, MAIL_TEST_PASSWORD, MAIL_TEST_ADDRESS
#   MAIL_TEST_MAILDIR    the Maildir postfix delivers into
#   MAIL_TEST_STOP       a command that stops both servers early
# Postfix's master runs only as root; as another user the command is not run
# and the script exits with 77 (a skipped test).
set -u

readonly SKIPPED=77
if [ "$(id -u)" -ne 0 ]; then
  echo "mail servers need root (postfix's master process); skipped" >&2
  exit $SKIPPED
fi
for tool in postfix dovecot; do
  command -v $tool >/dev/null || PATH=$PATH:/usr/sbin
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/mail-test.XXXXXX) || exit 1
chmod 755 "$dir"
postfix_conf=$dir/postfix
dovecot_conf=$dir/dovecot
maildir_base=$dir/mail
mail_uid=$(id -u nobody) mail_gid=$(id -g nobody)

# Process state letter and parent pid from /proc (procps may be missing).
# The command name may hold spaces and parentheses: fields follow its last ")".
proc_fields() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) && [ -n "$stat" ] || return 1
  echo "${stat##*) }"
}
children_of() {
  local f fields
  for f in /proc/[0-9]*/stat; do
    fields=$(proc_fields "$(basename "$(dirname "$f")")") || continue
    set -- $fields
    [ "$2" = "$PARENT" ] && basename "$(dirname "$f")"
  done
}
stop_servers() {
  local pids pid fields
  pids=$(cat "$postfix_conf/queue/pid/master.pid" "$dovecot_conf/run/master.pid" 2>/dev/null)
  # Dovecot's processes that serve open connections outlive a stopped
  # master for a moment; the stop waits for them as well.
  if [ -f "$dovecot_conf/run/master.pid" ]; then
    pids="$pids $(PARENT=$(cat "$dovecot_conf/run/master.pid") children_of)"
  fi
  [ -f "$postfix_conf/main.cf" ] && postfix -c "$postfix_conf" stop >/dev/null 2>&1
  [ -f "$dovecot_conf/run/master.pid" ] && kill "$(cat "$dovecot_conf/run/master.pid")" 2>/dev/null
  # Wait for them all to be gone (or zombies of a parent that does not
  # reap), so that nothing is left writing into the directory removed next.
  for pid in $pids; do
    for _ in $(seq 50); do
      fields=$(proc_fields "$pid") || break
      [ "${fields%% *}" = Z ] && break
      sleep 0.1
    done
  done
}
cleanup() {
  stop_servers
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A port nobody listens on now. The servers may still lose it to another
# process before they bind; their start is then retried with a new port.
free_port() {
  local port
  while :; do
    port=$(( (RANDOM * 32768 + RANDOM) % 30000 + 20000 ))
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { echo $port; return; }
  done
}
wait_listening() {
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$1) 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

readonly user=tester password=tester-secret-42 domain=example.test
mkdir -p "$maildir_base/$user"
chown -R "$mail_uid:$mail_gid" "$maildir_base"

start_postfix() {
  local port=$1
  rm -rf "$postfix_conf"
  mkdir -p "$postfix_conf/queue" "$postfix_conf/data"
  chown postfix "$postfix_conf/data"
  cat > "$postfix_conf/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $postfix_conf/queue
data_directory = $postfix_conf/data
maillog_file = $postfix_conf/maillog
maillog_file_prefixes = $dir
mail_owner = postfix
setgid_group = postdrop
myhostname = mail.$domain
mydomain = $domain
myorigin = $domain
mydestination =
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
local_recipient_maps =
relayhost =
default_transport = error:no delivery outside the test domain
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_recipient_restrictions = permit_mynetworks, reject
virtual_mailbox_domains = $domain
virtual_mailbox_base = $maildir_base
virtual_mailbox_maps = texthash:$postfix_conf/mailboxes
virtual_uid_maps = static:$mail_uid
virtual_gid_maps = static:$mail_gid
virtual_minimum_uid = 1
smtputf8_enable = no
CONF
  printf '%s@%s %s/\n' "$user" "$domain" "$user" > "$postfix_conf/mailboxes"
  cat > "$postfix_conf/master.cf" <<CONF
127.0.0.1:$port inet n - n - - smtpd
pickup    unix n - n 60 1 pickup
cleanup   unix n - n - 0 cleanup
qmgr      unix n - n 300 1 qmgr
rewrite   unix - - n - - trivial-rewrite
bounce    unix - - n - 0 bounce
defer     unix - - n - 0 bounce
trace     unix - - n - 0 bounce
verify    unix - - n - 1 verify
flush     unix n - n 1000? 0 flush
proxymap  unix - - n - - proxymap
showq     unix n - n - - showq
error     unix - - n - - error
retry     unix - - n - - error
discard   unix - - n - - discard
virtual   unix - n n - - virtual
anvil     unix - - n - 1 anvil
scache    unix - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
CONF
  postfix -c "$postfix_conf" start >"$dir/postfix-start.log" 2>&1 && wait_listening $port
}

start_dovecot() {
  local port=$1
  rm -rf "$dovecot_conf"
  mkdir -p "$dovecot_conf/run" "$dovecot_conf/state"
  printf '%s:{PLAIN}%s\n' "$user" "$password" > "$dovecot_conf/passwd"
  chmod 644 "$dovecot_conf/passwd"
  cat > "$dovecot_conf/dovecot.conf" <<CONF
base_dir = $dovecot_conf/run
state_dir = $dovecot_conf/state
log_path = $dovecot_conf/log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_failure_delay = 0
shutdown_clients = yes
auth_mechanisms = plain login
first_valid_uid = 1
mail_location = maildir:$maildir_base/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dovecot_conf/passwd
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$maildir_base/%u
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $port
  }
  inet_listener imaps {
    port = 0
  }
}
# No growing delay after failed logins: the tests fail some on purpose.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service pop3-login {
  inet_listener pop3 {
    port = 0
  }
}
CONF
  dovecot -c "$dovecot_conf/dovecot.conf" >"$dir/dovecot-start.log" 2>&1 && wait_listening $port
}

for attempt in 1 2 3 4 5; do
  smtp_port=$(free_port)
  start_postfix $smtp_port && break
  postfix -c "$postfix_conf" stop >/dev/null 2>&1
  smtp_port=
done
[ -n "$smtp_port" ] || { echo "postfix did not start" >&2; cat "$dir/postfix-start.log" "$postfix_conf/maillog" >&2; exit 1; }
for attempt in 1 2 3 4 5; do
  imap_port=$(free_port)
  start_dovecot $imap_port && break
  [ -f "$dovecot_conf/run/master.pid" ] && kill "$(cat "$dovecot_conf/run/master.pid")" 2>/dev/null
  imap_port=
done
[ -n "$imap_port" ] || { echo "dovecot did not start" >&2; cat "$dir/dovecot-start.log" "$dovecot_conf/log" >&2; exit 1; }

export MAIL_TEST_DIR=$dir MAIL_TEST_SMTP_PORT=$smtp_port MAIL_TEST_IMAP_PORT=$imap_port
export MAIL_TEST_USER=$user MAIL_TEST_PASSWORD=$password MAIL_TEST_ADDRESS=$user@$domain
export MAIL_TEST_MAILDIR=$maildir_base/$user
# The stop command for the test: this script's own stop, with its paths.
{
  echo "#!/bin/bash"
  echo "postfix_conf='$postfix_conf' dovecot_conf='$dovecot_conf'"
  declare -f proc_fields children_of stop_servers
  echo stop_servers
} > "$dir/stop-servers"
chmod 755 "$dir/stop-servers"
export MAIL_TEST_STOP=$dir/stop-servers
"$@"
