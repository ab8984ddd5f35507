#!/usr/bin/env bash
# Writes to a full file system: the call that meets the end of the space
# reports it (LINEOUT 1, CHAROUT the characters not written, STREAM ERROR
# with the system's reason), and every line reported written is in the file.
# Needs root to mount a 1 MB tmpfs; skipped (77) otherwise. full_disk.sh TAMRIN
set -u
tamrin=$1
[ "$(id -u)" = 0 ] || { echo "skipped: needs root to mount a tmpfs"; exit 77; }
work=$(mktemp -d)
disk=$work/disk
mkdir "$disk"
if ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk"; rm -rf "$work"
  echo "skipped: cannot mount a tmpfs here"
  exit 77
fi
trap 'umount "$disk"; rm -rf "$work"' EXIT
export ZENDRIK_REGISTRY_DIR=$work/.registry
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Writes 99-character lines until a write fails; says how many calls were
# reported written, the failing call's result and the stream's description.
cat > "$work/fill.rex" <<'EOF'
parse arg how file
line = copies('x', 99)
do i = 1 until r \= 0
  if how = 'lineout' then r = lineout(file, line)
  else r = charout(file, line || '0a'x)
end
say i - 1 r stream(file, 'D')
EOF

# how  expected result of the failing call
for case in "lineout 1" "charout [0-9]+"; do
  read -r how result <<<"$case"
  file=$disk/$how.txt
  got=$(cd "$work" && "$tamrin" fill.rex "$how" "$file")
  read -r written r description <<<"$got"
  [[ "$r" =~ ^$result$ && "$r" != 0 ]] || fail "$how: result of the failing call [$r]"
  [ "$description" = "ERROR:No space left on device" ] || fail "$how: description [$description]"
  complete=$(grep -c -x 'x\{99\}' "$file")
  [ "$complete" = "$written" ] || fail "$how: $written lines reported written, $complete in the file"
  [ "$written" -gt 5000 ] || fail "$how: only $written lines fitted"
  rm -f "$file"
done

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
