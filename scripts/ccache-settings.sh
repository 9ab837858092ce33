# Sourced by scripts/test.sh and the trixie root's scripts: the settings
# that put every build of theirs through ccache. The cache outlives the
# checkout, so that a later run on the same machine and a developer's
# rebuilds reuse it. Depend mode takes the headers from the compiler's own
# dependency files, so that a miss costs next to nothing; the sloppiness
# lets the precompiled headers be cached.
#
# With BASE, the folder that holds both the sources and the build (the
# checkout, the trixie root's /velmora, a package's export), ccache hashes
# the paths under it relative to the compiling folder and leaves that folder
# out: the same tree at another path (a fresh clone, another worktree, the
# next package export) takes its files from the cache. The build names no
# path of the checkout in a compile command for this (cmake/source_batches.cmake,
# velmora_build_paths in tests/CMakeLists.txt). The price: debug information
# taken from the cache names the folder of the build that compiled it first.
#
#   ccache_environment DIR [BASE]    prints the NAME=VALUE words for env(1)
ccache_environment() {
  printf '%s ' "CCACHE_DIR=$1" CCACHE_DEPEND=1 \
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  if [ -n "${2:-}" ]; then printf '%s ' "CCACHE_BASEDIR=$2" CCACHE_NOHASHDIR=1; fi
}
