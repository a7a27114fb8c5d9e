# Compiler set-up shared by every target: warnings and ccache.

find_program(KIVORA_CCACHE ccache)
if(KIVORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # Precompiled headers need these sloppiness settings or ccache never hits. Paths
    # under the source tree are hashed relative to it, so another checkout of the
    # tree (a second worktree, a CI clone elsewhere) hits the same cache entries.
    set(_launcher "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
    list(APPEND _launcher "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "${KIVORA_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
    message(STATUS "Using ccache: ${KIVORA_CCACHE}")
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# gold (part of binutils) links the test programs about four times faster than GNU ld;
# for clang's sanitizer runtime, which gold warns about, lld does the same. -DKIVORA_LINKER
# picks another (bfd, gold, lld ...); an empty value leaves the compiler's default.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_default_linker lld)
else()
    set(_default_linker gold)
endif()
set(KIVORA_LINKER ${_default_linker} CACHE STRING "Linker the compiler is told to use (-fuse-ld)")
if(KIVORA_LINKER)
    include(CheckLinkerFlag)
    string(MAKE_C_IDENTIFIER "KIVORA_LINKER_${KIVORA_LINKER}_WORKS" _linker_works)
    check_linker_flag(CXX "-fuse-ld=${KIVORA_LINKER}" ${_linker_works})
    if(${_linker_works})
        add_link_options("-fuse-ld=${KIVORA_LINKER}")
    else()
        message(STATUS "Linker ${KIVORA_LINKER} not usable: the compiler's default links")
    endif()
endif()

# Unity builds compile a target's sources in batches: a cold build has half the steps.
# Names in anonymous namespaces must then be unique within a target.
option(KIVORA_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${KIVORA_UNITY_BUILD})
# Each batch parses the project's headers again; batches of 16 halve that for the large
# targets and still leave a two-core machine more batches than cores.
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
if(KIVORA_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its sources, so GCC takes each for a header and warns about
    # classes holding types of an anonymous namespace, which is fine in a .cpp.
    add_compile_options(-Wno-subobject-linkage)
endif()
if(KIVORA_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()
add_compile_definitions(
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
)

if(KIVORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KIVORA_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14")
endif()

if(KIVORA_SANITIZE)
    # Undefined behaviour stops the run so a test cannot pass over it.
    set(_sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${_sanitize})
    add_link_options(${_sanitize})
    message(STATUS "Sanitizers: address, undefined")
endif()

if(KIVORA_FUZZ)
    # Coverage for every library the fuzz targets reach; only the targets get libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()
