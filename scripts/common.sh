# Shared by scripts/test and scripts/run: install what the project needs,
# configure and build. Sourced, not run.

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every Debian package the project needs to build, test and run.
QB_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libgtest-dev libgmock-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-dejavu-core xvfb xauth
  clang libclang-rt-14-dev
  expect socat
  xdotool
  ansible-core
)

qb_log() { printf '== %s\n' "$*" >&2; }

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
  qb_log "installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# qb_build BUILD_DIR [extra cmake arguments...]
qb_build() {
  local dir=$1
  shift
  qb_log "configuring $dir"
  cmake -S "$QB_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  qb_log "building $dir"
  cmake --build "$dir" --parallel "$(nproc)"
}
