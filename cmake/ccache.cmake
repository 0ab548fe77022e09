# Compiler cache shared by every clone on the machine: paths are made relative to the clone
# (base_dir) and the working folder is left out of the hash, so a fresh clone elsewhere hits what
# the working tree filled. ZV_CCACHE=OFF turns it off; ZV_CCACHE_DIR moves the cache.
option(ZV_CCACHE "Compile through ccache when it is installed" ON)
set(ZV_CCACHE_DIR "$ENV{HOME}/.cache/zovizuvo-ccache" CACHE PATH "ccache folder, outside the clone")
set(ZV_CCACHE_MAXSIZE "8G" CACHE STRING "ccache size cap")

find_program(ZV_CCACHE_PROGRAM ccache)
if(ZV_CCACHE AND ZV_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher env
    CCACHE_DIR=${ZV_CCACHE_DIR}
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_MAXSIZE=${ZV_CCACHE_MAXSIZE}
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${ZV_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
