# Shared by scripts/test and scripts/run: install what the project needs,
# configure and build. Sourced, not run.

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every Debian package the project needs to build, test and run.
QB_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libgtest-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  fonts-dejavu-core xvfb xauth x11-utils
  clang libclang-rt-14-dev clang-format
  expect socat
  xdotool openbox libxcb1-dev
  help2man lintian appstream desktop-file-utils man-db cppcheck
  ansible-core ansible-lint locales shellcheck
  python3-jsonschema nftables iproute2
  dbus at-spi2-core python3-pyatspi weston qt6-wayland
)

qb_log() { printf '== %s\n' "$*" >&2; }

# The whole output of every step (apt, dpkg, cmake, the compiler, ctest)
# goes to one log per run; the terminal gets one line per step, and the
# log's path and its last lines when a step fails.
qb_setup_log() {
  if [ -z "${QB_SETUP_LOG:-}" ]; then
    QB_SETUP_LOG=$(mktemp "${TMPDIR:-/tmp}/qbsetup-$(date +%Y%m%d-%H%M%S)-XXXXXX.log")
    export QB_SETUP_LOG
  fi
}

# qb_step TEXT COMMAND...: runs the command with its output in the log.
qb_step() {
  local text=$1
  shift
  qb_setup_log
  qb_log "$text"
  printf '\n== %s\n$ %s\n' "$text" "$*" >>"$QB_SETUP_LOG"
  if ! "$@" >>"$QB_SETUP_LOG" 2>&1; then
    tail -n 30 "$QB_SETUP_LOG" >&2
    qb_log "failed: $text; the whole output is in $QB_SETUP_LOG"
    return 1
  fi
}

qb_apt_install() {
  local sudo=$1
  shift
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run on the machine (CI, a colleague) holds the lock for a
  # while; wait for it rather than fail.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q &&
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$@"
}

# Installs the packages that are missing; does nothing when all are there.
qb_install_packages() {
  local missing=()
  local pkg
  for pkg in "${QB_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  qb_step "installing ${#missing[@]} packages: ${missing[*]}" qb_apt_install "$sudo" "${missing[@]}"
}

# qb_build BUILD_DIR [extra cmake arguments...]; QB_JOBS caps the parallel
# jobs (default: every processor).
qb_build() {
  local dir=$1
  shift
  qb_step "configuring $dir" cmake -S "$QB_ROOT" -B "$dir" -G Ninja "$@"
  qb_step "building $dir" cmake --build "$dir" --parallel "${QB_JOBS:-$(nproc)}"
}
