# Helpers that keep every target built the same way.

set(KIVORA_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/pch")

# Four precompiled headers, each built once by a small host target and reused everywhere:
# one for the libraries and programs (Qt Core only, so a header can't reach a Qt module
# its target does not link), one for the tests (the same plus the QtTest core), and for
# the targets that link Qt Widgets each of these with the Gui and Widgets headers added.
# GCC refuses a reused header whose compile flags differ (-Winvalid-pch), which the
# warnings-as-errors build turns into an error.
# kivora_compile_as_test(<target>)
# Test code runs for moments: it is compiled for a short compile, unoptimised, which takes
# about a quarter off its compile time against -O1; the libraries under test keep their
# optimisation. In the sanitizer build it also goes without the fuzzers' coverage.
function(kivora_compile_as_test target)
    target_compile_options(${target} PRIVATE -O0)
    if(KIVORA_FUZZ)
        target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
endfunction()

function(kivora_add_pch_host name header)
    add_library(${name} STATIC "${KIVORA_PCH_DIR}/pchhost.cpp")
    target_link_libraries(${name} PUBLIC ${ARGN})
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${KIVORA_PCH_DIR}/${header}>")
endfunction()
kivora_add_pch_host(kivora_pch_libraries kivora_libraries_pch.h Qt6::Core)
kivora_add_pch_host(kivora_pch_libraries_widgets kivora_widgets_pch.h Qt6::Core Qt6::Widgets)

if(KIVORA_BUILD_TESTS)
    # Qt's test target gives every test its own build and source folder as macros (for
    # QFINDTESTDATA), and a header compiled with one folder is refused by the others.
    # Our tests find their files through KIVORA_SOURCE_DIR and KIVORA_BUILD_DIR instead.
    get_target_property(test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${test_definitions}")

    kivora_add_pch_host(kivora_pch_tests kivora_tests_pch.h Qt6::Core Qt6::Test)
    kivora_add_pch_host(kivora_pch_tests_widgets kivora_tests_widgets_pch.h Qt6::Core Qt6::Test Qt6::Widgets)
    kivora_compile_as_test(kivora_pch_tests)
    kivora_compile_as_test(kivora_pch_tests_widgets)
endif()

# kivora_precompile(<target> [TESTS])
# Gives a target the shared precompiled headers; which of them kivora_finish_targets()
# decides once every target's libraries are known. Every target gets one, however small:
# the headers are built first, and a target of one file still spends most of its compile
# on Qt's headers.
function(kivora_precompile target)
    cmake_parse_arguments(arg "TESTS" "" "" ${ARGN})
    if(arg_TESTS)
        set_property(TARGET ${target} PROPERTY KIVORA_PCH tests)
    else()
        set_property(TARGET ${target} PROPERTY KIVORA_PCH libraries)
    endif()
    set_property(GLOBAL APPEND PROPERTY KIVORA_PCH_TARGETS ${target})
endfunction()

# kivora_links_any(<target> <variable> <library>...)
# Sets <variable> to whether <target> links one of the libraries named, itself or through
# what its libraries pass on.
function(kivora_links_any target variable)
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(seen "")
    set(result FALSE)
    while(pending)
        list(POP_FRONT pending library)
        if(NOT library OR library MATCHES "^\\$<" OR library IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${library})
        if(library IN_LIST ARGN)
            set(result TRUE)
            break()
        endif()
        if(TARGET ${library})
            get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
            if(interface)
                list(APPEND pending ${interface})
            endif()
        endif()
    endwhile()
    set(${variable} ${result} PARENT_SCOPE)
endfunction()

# kivora_links_widgets(<target> <variable>)
# Sets <variable> to whether <target> compiles against Qt Widgets.
function(kivora_links_widgets target variable)
    kivora_links_any(${target} result Qt6::Widgets Qt::Widgets)
    set(${variable} ${result} PARENT_SCOPE)
endfunction()

# kivora_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library for one area of the tree; its folder is its public include path. Headers
# no other library includes live in the folder's "private" subfolder: a library that lists
# a source there gets that subfolder as a private include path, so the headers stay its own.
function(kivora_add_library name)
    cmake_parse_arguments(arg "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    set(private_sources ${arg_SOURCES})
    list(FILTER private_sources INCLUDE REGEX "^private/")
    if(private_sources)
        target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/private")
    endif()
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC_LIBS} PRIVATE ${arg_PRIVATE_LIBS})
    kivora_precompile(${name})
endfunction()

# kivora_add_layer(<name>)
# One library of the program's layers (cmake/layers.txt); its parts add themselves with
# kivora_add_part() from their own folders.
function(kivora_add_layer name)
    add_library(${name} STATIC)
    # A unity batch never spans two parts: their file-local names were chosen apart.
    set_target_properties(${name} PROPERTIES UNITY_BUILD_MODE GROUP)
    kivora_precompile(${name})
endfunction()

# kivora_add_layer_subset(<name> <layer> PARTS <part>...)
# A few parts of a layer for the sanitizer build's tests and fuzzers, so that build compiles
# only what they use instead of the whole layer. There <name> is a library of just those
# parts; elsewhere it stands for the layer, so that nothing compiles twice. Called before
# the parts are added.
function(kivora_add_layer_subset name layer)
    cmake_parse_arguments(arg "" "" "PARTS" ${ARGN})
    if(NOT KIVORA_SANITIZE)
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${layer})
        return()
    endif()
    add_library(${name} STATIC)
    set_target_properties(${name} PROPERTIES UNITY_BUILD_MODE GROUP)
    kivora_precompile(${name})
    foreach(part IN LISTS arg_PARTS)
        set_property(GLOBAL APPEND PROPERTY KIVORA_PART_SUBSETS_${part} ${name})
    endforeach()
endfunction()

# kivora_part_targets(<layer> <part> <variable>)
# Sets <variable> to the libraries a part's sources compile into: its layer and the
# subsets that take it. A part's own settings beyond kivora_add_part go to each of them.
function(kivora_part_targets layer part variable)
    get_property(subsets GLOBAL PROPERTY KIVORA_PART_SUBSETS_${part})
    set(${variable} ${layer} ${subsets} PARENT_SCOPE)
endfunction()

# kivora_add_part(<layer> <part> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One topic of a layer library, in its own folder: the folder is its public include path and
# its "private" subfolder, where it has one, a private include path of the layer. Its sources
# compile in batches of their own, as the topic's own library would.
function(kivora_add_part layer part)
    cmake_parse_arguments(arg "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    set(private_sources ${arg_SOURCES})
    list(FILTER private_sources INCLUDE REGEX "^private/")
    kivora_part_targets(${layer} ${part} targets)
    foreach(target IN LISTS targets)
        target_sources(${target} PRIVATE ${arg_SOURCES})
        target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
        if(private_sources)
            target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/private")
        endif()
        target_link_libraries(${target} PUBLIC ${arg_PUBLIC_LIBS} PRIVATE ${arg_PRIVATE_LIBS})
        set(count 0)
        foreach(source IN LISTS arg_SOURCES)
            if(source MATCHES "\\.(cpp|c)$")
                math(EXPR batch "${count} / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
                set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${part}_${batch}")
                math(EXPR count "${count} + 1")
            endif()
        endforeach()
    endforeach()
    set_property(GLOBAL PROPERTY KIVORA_PART_DIR_${part} "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# kivora_read_internals(<target> <library or part>...)
# Lets a white-box test or benchmark include the private headers of the libraries or layer
# parts named.
function(kivora_read_internals target)
    foreach(library IN LISTS ARGN)
        get_property(part_dir GLOBAL PROPERTY KIVORA_PART_DIR_${library})
        if(part_dir)
            target_include_directories(${target} PRIVATE "${part_dir}/private")
        else()
            target_include_directories(${target} PRIVATE "$<TARGET_PROPERTY:${library},SOURCE_DIR>/private")
        endif()
    endforeach()
endfunction()

# kivora_add_test(<name> SOURCES ... [LIBS ...] [INTERNALS ...] [LABELS ...] [TIMEOUT seconds] [GUI] [WEB])
# One QtTest executable for one area, registered with CTest. Tests run on a QCoreApplication;
# GUI ones (widgets) on a QApplication, offscreen; WEB ones (web pages) on a QApplication on
# a private Xvfb with the web engine set up, labelled "web" (they need KIVORA_BUILD_WEB).
# Each source registers its test classes with KIVORA_TEST(Class) from testregistry.h.
# INTERNALS names the libraries whose private headers the test reads.
function(kivora_add_test name)
    cmake_parse_arguments(arg "GUI;WEB" "TIMEOUT" "SOURCES;LIBS;LABELS;INTERNALS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    kivora_read_internals(${name} ${arg_INTERNALS})
    kivora_compile_as_test(${name})
    if(arg_WEB)
        target_link_libraries(${name} PRIVATE kivora_testmain_web Qt6::Test Qt6::WebEngineWidgets ${arg_LIBS})
    elseif(arg_GUI)
        target_link_libraries(${name} PRIVATE kivora_testmain_gui Qt6::Test ${arg_LIBS})
    else()
        target_link_libraries(${name} PRIVATE kivora_testmain Qt6::Test ${arg_LIBS})
    endif()
    kivora_precompile(${name} TESTS)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    if(KIVORA_TESTS_RUN_ELSEWHERE AND name MATCHES "${KIVORA_TESTS_RUN_ELSEWHERE}")
        # Built on request only, and not registered: another build runs these.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT arg_LABELS)
        set(arg_LABELS unit)
    endif()
    if(arg_WEB AND NOT "web" IN_LIST arg_LABELS)
        list(APPEND arg_LABELS web)
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    if(KIVORA_SANITIZE)
        # Sanitized code runs several times slower, most of all on a small CI machine.
        math(EXPR arg_TIMEOUT "${arg_TIMEOUT} * 3")
    endif()
    # A private home and configuration folder: Qt's own settings (the file dialog's history
    # in QtProject.conf), the caches and data folders the program finds through them must
    # not leak between tests running at once, or into the user's.
    set(home "${CMAKE_BINARY_DIR}/tests/home/${name}")
    file(MAKE_DIRECTORY "${home}")
    set(env "KIVORA_BUILD_DIR=${CMAKE_BINARY_DIR}" "KIVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "HOME=${home}"
            "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config/${name}")
    # The web test main picks its own platform, on its own X server.
    if(NOT arg_WEB)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(KIVORA_SANITIZE)
        list(APPEND env
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
            # The tests' guards against a stalled event loop allow as much more time.
            "KIVORA_TEST_SLOWDOWN=3")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${arg_LABELS}"
        TIMEOUT ${arg_TIMEOUT}
        ENVIRONMENT "${env}")
    # The longest tests start first, so that on few cores no long one is left running alone
    # at the end; a fresh build folder has no timings of its own yet.
    list(FIND KIVORA_LONG_TESTS ${name} rank)
    if(rank GREATER -1)
        list(LENGTH KIVORA_LONG_TESTS count)
        math(EXPR cost "100 * (${count} - ${rank})")
        set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
endfunction()

# kivora_add_plugin(<name> SOURCES ... [LIBS ...] [METADATA <file>.json.in])
# A plug-in deliverable: a Qt plug-in module placed where the programs look for plug-ins.
# METADATA is the plug-in's metadata with @PROJECT_VERSION@ where the program's version
# goes: the plug-ins ship with the program and carry its version. It is made into
# <file>.json in the build folder, where Q_PLUGIN_METADATA's FILE finds it.
function(kivora_add_plugin name)
    cmake_parse_arguments(arg "" "METADATA" "SOURCES;LIBS" ${ARGN})
    set(metadata)
    if(arg_METADATA)
        get_filename_component(json "${arg_METADATA}" NAME_WLE)
        set(metadata "${CMAKE_CURRENT_BINARY_DIR}/metadata/${json}")
        configure_file("${arg_METADATA}" "${metadata}" @ONLY)
    endif()
    add_library(${name} MODULE ${arg_SOURCES} ${metadata})
    if(metadata)
        target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/metadata")
    endif()
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    # Plug-ins hide their symbols; clang refuses a precompiled header built without that.
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        kivora_precompile(${name})
    endif()
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${KIVORA_PLUGIN_OUTPUT_DIRECTORY}"
        PREFIX "lib")
    install(TARGETS ${name} LIBRARY DESTINATION "${KIVORA_INSTALL_PLUGINDIR}")
endfunction()

# kivora_use_fast_moc()
# Every target of the tree runs moc through cmake/moc.sh.in.
function(kivora_use_fast_moc)
    get_target_property(KIVORA_REAL_MOC Qt6::moc IMPORTED_LOCATION)
    set(KIVORA_MOC_SKIP "")
    foreach(directory IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        string(APPEND KIVORA_MOC_SKIP " '-I${directory}'")
    endforeach()
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/moc.sh.in" "${CMAKE_BINARY_DIR}/kivora-moc" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(directories "${CMAKE_SOURCE_DIR}")
    while(directories)
        list(POP_FRONT directories directory)
        get_directory_property(subdirectories DIRECTORY "${directory}" SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        get_directory_property(targets DIRECTORY "${directory}" BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(automoc ${target} AUTOMOC)
            if(automoc)
                set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${CMAKE_BINARY_DIR}/kivora-moc")
            endif()
        endforeach()
    endwhile()
endfunction()

# kivora_finish_targets()
# Called last, once every target exists: the precompiled headers and moc.
function(kivora_finish_targets)
    get_property(targets GLOBAL PROPERTY KIVORA_PCH_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(kind ${target} KIVORA_PCH)
        kivora_links_widgets(${target} widgets)
        if(widgets)
            string(APPEND kind _widgets)
        endif()
        target_precompile_headers(${target} REUSE_FROM kivora_pch_${kind})
        # The chat dialogs show the chat view each program links; a test or benchmark that
        # reaches them and names no view, nor brings its own, gets the rich-text one.
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            kivora_links_any(${target} dialogs kivora_dialogs)
            kivora_links_any(${target} view kivora_textchatview kivora_webchatview)
            get_target_property(sources ${target} SOURCES)
            list(FILTER sources INCLUDE REGEX "chatview\.cpp$")
            if(dialogs AND NOT view AND NOT sources)
                target_link_libraries(${target} PRIVATE kivora_textchatview)
            endif()
        endif()
    endforeach()
    kivora_use_fast_moc()
endfunction()
