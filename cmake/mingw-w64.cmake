# What both Windows toolchain files share; each sets QK_MINGW_PREFIX and
# CMAKE_SYSTEM_PROCESSOR first. The -posix compilers carry std::thread and std::mutex,
# which the test framework needs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QK_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${QK_MINGW_PREFIX}-objdump)
set(QK_DLLTOOL ${QK_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${QK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
