# Configuring and building CMake presets, for scripts/build, scripts/package
# and scripts/test (sourced, not run). Each function returns nonzero on
# failure; under `set -e` the caller stops there.

# configure_preset PRESET [CMAKE-ARGS...]: the whole configure output goes
# to build/PRESET.configure.log; its warnings are shown, and all of it when
# configuration fails.
configure_preset() {
  local preset=$1 log=build/$1.configure.log
  shift
  mkdir -p build
  if ! cmake --preset "$preset" "$@" >"$log" 2>&1; then
    cat "$log"
    echo "configuring $preset failed; the output above is in $log" >&2
    return 1
  fi
  awk '/^CMake (Warning|Deprecation)/ { shown = 1 } /^-- / { shown = 0 } shown' "$log"
}

# build_presets PRESET...: configures and builds each in turn, stopping at
# the first that fails.
build_presets() {
  local preset
  for preset in "$@"; do
    configure_preset "$preset" || return 1
    cmake --build --preset "$preset" -j "$(nproc)" || return 1
  done
}
