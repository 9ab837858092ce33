# Sourced by scripts/test.sh and the trixie root's scripts: the settings
# that put every build of theirs through ccache. The cache outlives the
# checkout, so that a later run on the same machine and a developer's
# rebuilds reuse it. Depend mode takes the headers from the compiler's own
# dependency files, so that a miss costs next to nothing; the sloppiness
# lets the precompiled headers be cached.
#
#   ccache_environment DIR    prints the NAME=VALUE words for env(1)
ccache_environment() {
  printf '%s ' "CCACHE_DIR=$1" CCACHE_DEPEND=1 \
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
}
