# Compiler set-up shared by every target: warnings and ccache.

find_program(KIVORA_CCACHE ccache)
if(KIVORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # Precompiled headers need these sloppiness settings or ccache never hits.
    set(_launcher "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${KIVORA_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
    message(STATUS "Using ccache: ${KIVORA_CCACHE}")
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
)
