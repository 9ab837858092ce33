# Sourced by scripts/test.sh and tests/fuzz/run.sh: the version of the
# distribution's clang that scripts/setup.sh installs (19 on trixie, 14 on
# bookworm), the newest of them that is installed.
#
#   distribution_clang_version    prints 19 or 14; fails, saying why, without either
distribution_clang_version() {
  local version
  for version in 19 14; do
    if command -v "clang++-$version" >/dev/null; then
      echo "$version"
      return 0
    fi
  done
  echo "neither clang++-19 nor clang++-14 is installed (scripts/setup.sh installs the release's)" >&2
  return 1
}
