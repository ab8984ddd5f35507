# Shared set-up for ./run and ./test: installs the Debian packages the build
# needs when any is missing, then configures and builds the tree into one
# build folder. Sourced, not run.

TAMRIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TAMRIN_BUILD=${TAMRIN_BUILD:-$TAMRIN_ROOT/build}
TAMRIN_CONFIG=${TAMRIN_CONFIG:-RelWithDebInfo}

# Packages the build uses (./run installs these) and those only the test
# suite needs besides (./test adds them): the servers the tests start
# privately, the display tools, the fonts the window tests draw with. Keep
# one list of each.
TAMRIN_PACKAGES=(
  cmake ninja-build g++ pkg-config libgtest-dev
  libsqlite3-dev libhiredis-dev redis-server
  qt6-base-dev libgl1-mesa-dev libx11-dev libxtst-dev
  libcurl4-openssl-dev libgmime-3.0-dev
  apache2-dev
)
TAMRIN_TEST_PACKAGES=(
  regina-rexx tmux
  clang libclang-rt-14-dev
  xvfb openbox xdotool imagemagick x11-apps x11-utils xclip fonts-noto-mono
  postfix dovecot-imapd
  poppler-utils
  apache2 wrk curl
)

tamrin_missing_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

# Installs the named packages that are missing. Installing a server package
# must not start the system's own service (a mail server, a web server): the
# tests run private instances, so services are held back for the install by
# a policy file when the system has none.
tamrin_install_packages() {
  local missing
  missing=$(tamrin_missing_packages "$@")
  [ -z "$missing" ] && return 0
  local sudo=
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing missing packages: $missing" >&2
  # postfix would set up the system's own mail; the tests run private servers.
  echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections 2>/dev/null
  local policy=/usr/sbin/policy-rc.d placed=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" > /dev/null && $sudo chmod 755 "$policy" && placed=1
  fi
  local rc=0
  $sudo apt-get update -qq >&2 &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2 || rc=1
  [ -n "$placed" ] && $sudo rm -f "$policy"
  return $rc
}

tamrin_build() {
  tamrin_install_packages "${TAMRIN_PACKAGES[@]}" || { echo "could not install the build packages" >&2; return 1; }
  if [ ! -f "$TAMRIN_BUILD/build.ninja" ]; then
    cmake -S "$TAMRIN_ROOT" -B "$TAMRIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$TAMRIN_CONFIG" "$@" >&2 || return 1
  fi
  # TAMRIN_TARGET, when set, limits the build to what one command needs.
  cmake --build "$TAMRIN_BUILD" ${TAMRIN_TARGET:+--target "$TAMRIN_TARGET"} >&2
}
