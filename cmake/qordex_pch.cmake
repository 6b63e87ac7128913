# Precompiled headers for clang builds: the sanitizer build compiles the
# whole tree, and parsing the standard headers is most of each file's time.
# (GCC's precompiled headers of the C++20 library load about as slowly as
# they parse, so GCC builds go without.) For the compiler cache, the header
# carries no time stamp, and ccache is told to accept precompiled headers.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QORDEX_PCH ON)
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  endif()
else()
  set(QORDEX_PCH OFF)
endif()

# qordex_use_pch(target [header...]): the target's files get the common
# header list and the given further headers precompiled.
function(qordex_use_pch target)
  if(QORDEX_PCH)
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/qordex_pch.h ${ARGN})
  endif()
endfunction()

# qordex_reuse_pch(target from): the target takes the precompiled header of
# another with the same compile flags.
function(qordex_reuse_pch target from)
  if(QORDEX_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
