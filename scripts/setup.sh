#!/usr/bin/env bash
# Installs what building and testing need: Debian packages and a project virtual environment.
# Idempotent: does nothing that is already done. With the argument "build", only what a build needs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

apt_packages=(
  cmake make ninja-build g++ pkg-config python3-venv python3-dev
  libarmadillo-dev libsuperlu-dev libsuitesparse-dev libopenblas-dev liblapack-dev
  rapidjson-dev libsqlite3-dev libsodium-dev liblzma-dev zlib1g-dev libbz2-dev
  libmimalloc-dev libnanoflann-dev libgtest-dev
)
# Installs those of the named Debian packages that are missing; the options before "--" go to
# apt-get install.
install_missing() {
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}
install_missing -- "${apt_packages[@]}"
# Clang and its sanitizer run-times compile the instrumented test build (make test-sanitize): at -O0
# with the sanitizers, clang takes about a third of GCC's time. Without them GCC compiles it.
install_missing --no-install-recommends -- clang libclang-rt-dev

python_bin="${PYTHON:-python3}"
venv="$root/.venv"
if [ ! -x "$venv/bin/python" ]; then
  "$python_bin" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
# Installs a requirements file unless the stamp beside the environment holds its text already.
install_requirements() {
  local req="$root/scripts/$1" stamp="$venv/.$1.stamp"
  [ -f "$stamp" ] && cmp -s "$req" "$stamp" && return 0
  "$venv/bin/python" -m pip install -q -r "$req"
  cp "$req" "$stamp"
}
# "build" installs only what compiling the module needs; the rest (the tests' and benchmarks'
# packages) can then be installed while it compiles.
install_requirements requirements-build.txt
[ "${1:-}" = build ] || install_requirements requirements.txt
