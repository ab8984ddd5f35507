# Shared set-up for ./run and ./test: installs the Debian packages the build
# needs when any is missing, then configures and builds the tree into one
# build folder. Sourced, not run.

TAMRIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TAMRIN_BUILD=${TAMRIN_BUILD:-$TAMRIN_ROOT/build}
TAMRIN_CONFIG=${TAMRIN_CONFIG:-RelWithDebInfo}

# Packages the build and the test suite use. Keep one list.
TAMRIN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libgtest-dev
  regina-rexx tmux
  libhiredis-dev redis-server
  clang libclang-rt-14-dev
  xvfb openbox xdotool imagemagick x11-apps x11-utils qt6-base-dev libgl1-mesa-dev
  libx11-dev libxtst-dev xclip
  libcurl4-openssl-dev libgmime-3.0-dev postfix dovecot-imapd
  poppler-utils
  apache2 apache2-dev wrk curl
)

tamrin_missing_packages() {
  local p missing=()
  for p in "${TAMRIN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

tamrin_install_packages() {
  local missing
  missing=$(tamrin_missing_packages)
  [ -z "$missing" ] && return 0
  local sudo=
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing missing packages: $missing" >&2
  # postfix would set up the system's own mail; the tests run private servers.
  echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections 2>/dev/null
  $sudo apt-get update -qq >&2 || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2 || return 1
}

tamrin_build() {
  tamrin_install_packages || { echo "could not install the build packages" >&2; return 1; }
  if [ ! -f "$TAMRIN_BUILD/build.ninja" ]; then
    cmake -S "$TAMRIN_ROOT" -B "$TAMRIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$TAMRIN_CONFIG" "$@" >&2 || return 1
  fi
  # TAMRIN_TARGET, when set, limits the build to what one command needs.
  cmake --build "$TAMRIN_BUILD" ${TAMRIN_TARGET:+--target "$TAMRIN_TARGET"} >&2
}
