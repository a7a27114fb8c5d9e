# Helpers that keep every target built the same way.

set(KIVORA_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/pch")

# kivora_precompile(<target> [WIDGETS])
# Gives a target the shared set of precompiled Qt headers.
function(kivora_precompile target)
    cmake_parse_arguments(arg "WIDGETS" "" "" ${ARGN})
    if(arg_WIDGETS)
        set(header "${KIVORA_PCH_DIR}/kivora_widgets_pch.h")
    else()
        set(header "${KIVORA_PCH_DIR}/kivora_core_pch.h")
    endif()
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
endfunction()

# kivora_add_library(<name> [WIDGETS] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library for one area of the tree; its folder is its public include path.
function(kivora_add_library name)
    cmake_parse_arguments(arg "WIDGETS" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC_LIBS} PRIVATE ${arg_PRIVATE_LIBS})
    if(arg_WIDGETS)
        kivora_precompile(${name} WIDGETS)
    else()
        kivora_precompile(${name})
    endif()
endfunction()

# kivora_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds] [GUI])
# One QtTest executable for one area, registered with CTest. Tests run on a QCoreApplication;
# GUI ones (widgets) on a QApplication, offscreen.
# Each source registers its test classes with KIVORA_TEST(Class) from testregistry.h.
function(kivora_add_test name)
    cmake_parse_arguments(arg "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    if(arg_GUI)
        target_link_libraries(${name} PRIVATE kivora_testmain_gui Qt6::Test ${arg_LIBS})
    else()
        target_link_libraries(${name} PRIVATE kivora_testmain Qt6::Test ${arg_LIBS})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT arg_LABELS)
        set(arg_LABELS unit)
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen" "KIVORA_BUILD_DIR=${CMAKE_BINARY_DIR}"
            "KIVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(KIVORA_SANITIZE)
        list(APPEND env
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${arg_LABELS}"
        TIMEOUT ${arg_TIMEOUT}
        ENVIRONMENT "${env}")
endfunction()

# kivora_add_plugin(<name> SOURCES ... [LIBS ...])
# A plug-in deliverable: a Qt plug-in module placed where the programs look for plug-ins.
function(kivora_add_plugin name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${KIVORA_PLUGIN_OUTPUT_DIRECTORY}"
        PREFIX "lib")
    install(TARGETS ${name} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/kivora/plugins")
endfunction()
