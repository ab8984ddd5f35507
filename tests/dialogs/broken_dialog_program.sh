#!/usr/bin/env bash
# broken_dialog_program.sh TAMRIN
#
# The package beside a dialog program that answers every box with 100,000
# characters: PromptBox gives the first 250 of them, a message box fails
# (that is no button), ChoiceBox gives no choice (that is no item). The
# engine and the package are copied to a private directory with the broken
# program beside them; tamrin loads them from there.
set -u
tamrin=$(readlink -f "$1")
engine_dir=$(dirname "$tamrin")/../engine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$engine_dir/libtamrin.so" "$engine_dir/libfendel.so" "$work/"
cat > "$work/fendel-dialog" <<'SH'
#!/bin/sh
head -c 100000 /dev/zero | tr '\0' y
SH
chmod +x "$work/fendel-dialog"

cat > "$work/broken.rex" <<'REXX'
colors.1 = 'red'
say 'prompt' length(PromptBox('Name:')) verify(PromptBox('Name:'), 'y')
say 'choice' ChoiceBox('Pick', 'Colors', 'colors')
signal on syntax
call MessageBox 'Hi'
say 'MessageBox answered'
exit
syntax: say 'MessageBox error' rc
REXX
got=$(cd "$work" && DISPLAY=:none LD_LIBRARY_PATH=$work "$tamrin" broken.rex < /dev/null 2>&1)
expected='prompt 250 0
choice No ChoiceBox Choice or Choice too long
MessageBox error 40'
if [ "$got" != "$expected" ]; then
  echo "FAIL: with a broken dialog program the program said:"
  echo "$got"
  echo "--- expected"
  echo "$expected"
  exit 1
fi
