# shellcheck shell=bash
# What the scripts of scripts/ share; sourced from the checkout's root,
# never run:  . scripts/lib.sh
#
#   wendrel_root     the checkout this file lies in
#   elapsed          the time since the sourcing script started, as "<n>s"
#   fail TEXT        "<script>: FAILED: TEXT (after <elapsed>)" on standard
#                    error, then exit 1
#   build_module DIR PYTHON [CMAKE ARGUMENTS...]
#                    configures DIR as a Ninja build of the extension
#                    module against the interpreter PYTHON, warnings as
#                    errors, the module put into DIR/python/wendrel (a
#                    WENDREL_MODULE_DIR among the arguments wins), and
#                    builds it. The configure output goes to
#                    DIR/configure.log and is shown only when it fails.

wendrel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wendrel_script=$(basename "$0")
wendrel_started=$SECONDS

elapsed() { echo "$((SECONDS - wendrel_started))s"; }

fail() {
  echo "$wendrel_script: FAILED: $* (after $(elapsed))" >&2
  exit 1
}

build_module() {
  local dir=$1 python=$2
  shift 2
  mkdir -p "$dir"
  local module_dir
  module_dir="$(cd "$dir" && pwd)/python/wendrel"
  cmake -S "$wendrel_root" -B "$dir" -G Ninja -DPython3_EXECUTABLE="$python" \
    -DWENDREL_WERROR=ON -DWENDREL_MODULE_DIR="$module_dir" "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j "$(nproc)"
}
