# Every configuration compiles through ccache when it is installed, with one cache for the
# machine outside the clone, so that a fresh clone in another folder (as CI's is) finds it
# warm. Paths are taken relative to the clone and the working directory is left out of the
# hash, so the same sources hit the cache wherever they are checked out. The depend mode
# takes the headers from the compiler's dependency files instead of running the
# preprocessor once more for each file it has not seen.
option(TARVIX_CCACHE "Compile through ccache when it is installed" ON)
if(DEFINED ENV{TARVIX_CCACHE_DIR})
  set(default_dir "$ENV{TARVIX_CCACHE_DIR}")
else()
  set(default_dir "/var/cache/tarvix/ccache")
endif()
set(TARVIX_CCACHE_DIR "${default_dir}" CACHE PATH "The compiler cache shared by every clone")

if(TARVIX_CCACHE)
  find_program(TARVIX_CCACHE_PROGRAM ccache)
  if(TARVIX_CCACHE_PROGRAM)
    set(launcher env "CCACHE_DIR=${TARVIX_CCACHE_DIR}" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 "${TARVIX_CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()
