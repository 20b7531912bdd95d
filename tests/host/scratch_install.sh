# Sourced by the tests that build against an install: installs the build's
# components named after the build and scratch directories into
# $scratch/prefix (the scratch directory made afresh), and sets prefix,
# PKG_CONFIG_PATH (to its zarn.pc) and libdir (zarn.pc's).
#   scratch_install BUILD_DIR SCRATCH COMPONENT...
scratch_install() {
  local build=$1 component
  scratch=$2
  shift 2
  rm -rf "$scratch"
  mkdir -p "$scratch"
  prefix=$scratch/prefix
  for component in "$@"; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
  done
  local pc_file
  pc_file=$(find "$prefix" -name zarn.pc)
  test -n "$pc_file"
  export PKG_CONFIG_PATH=$(dirname "$pc_file")
  libdir=$(pkg-config --variable=libdir zarn)
}
