# The pages of the web chat view: the page library, the adapter of our own themes with its
# style sheet and the built-in themes, compiled in under ":/themes/chatview/". The date
# library comes from the system (Debian's libjs-moment) and is copied in at build time.
set(KIVORA_THEMES_RESOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(KIVORA_MOMENT_SCRIPT "/usr/share/javascript/moment/moment-with-locales.js"
    CACHE FILEPATH "moment.js with its locales, served to the chat pages")

# The page library itself, then one list per theme type (paths below chatview/).
set(KIVORA_CHATVIEW_LIBRARY_FILES
    util.js
)
set(KIVORA_CHATVIEW_KIV_FILES
    kiv/adapter.js
    kiv/kiv.css
    kiv/session.js
    kiv/new_classic/index.html
    kiv/new_classic/load.js
    kiv/new_classic/new_classic.css
    kiv/new_classic/theme.js
    kiv/bubble/index.html
    kiv/bubble/load.js
    kiv/bubble/bubble.js
    kiv/bubble/bubble.css
    kiv/bubble/Light.css
    kiv/bubble/Dark.css
    kiv/themekit.js
    kiv/classic/index.html
    kiv/classic/load.js
    kiv/classic/classic.js
    kiv/classic/classic.css
    kiv/stylized_classic/index.html
    kiv/stylized_classic/load.js
    kiv/stylized_classic/stylized_classic.js
    kiv/stylized_classic/stylized_classic.css
    kiv/Velvetin_Classic/index.html
    kiv/Velvetin_Classic/load.js
    kiv/Velvetin_Classic/velvetin.js
    kiv/Velvetin_Classic/velvetin.css
    kiv/Velvetin_Classic/velvet.png
    kiv/Velvetin_Classic/scroll-thumb.png
    kiv/Velvetin_Classic/scroll-track.png
    kiv/Velvetin_Classic/trackbar.png
)

# kivora_add_chatview_pages(<target>)
function(kivora_add_chatview_pages target)
    if(NOT EXISTS "${KIVORA_MOMENT_SCRIPT}")
        message(FATAL_ERROR "moment-with-locales.js is missing (install libjs-moment): ${KIVORA_MOMENT_SCRIPT}")
    endif()
    set(resources "${KIVORA_THEMES_RESOURCE_DIR}/..")
    cmake_path(NORMAL_PATH resources)
    # A page file that no list names would be missing from the program without a word.
    file(GLOB_RECURSE present RELATIVE "${KIVORA_THEMES_RESOURCE_DIR}/chatview" CONFIGURE_DEPENDS
        "${KIVORA_THEMES_RESOURCE_DIR}/chatview/*")
    foreach(file IN LISTS present)
        if(NOT file IN_LIST KIVORA_CHATVIEW_LIBRARY_FILES AND NOT file IN_LIST KIVORA_CHATVIEW_KIV_FILES
                AND NOT file IN_LIST KIVORA_CHATVIEW_ADIUM_FILES)
            message(FATAL_ERROR "chatview/${file} is in no list of resources/themes/chatview.cmake")
        endif()
    endforeach()
    set(page_files)
    foreach(file IN LISTS KIVORA_CHATVIEW_LIBRARY_FILES KIVORA_CHATVIEW_KIV_FILES KIVORA_CHATVIEW_ADIUM_FILES)
        list(APPEND page_files "${KIVORA_THEMES_RESOURCE_DIR}/chatview/${file}")
    endforeach()
    qt_add_resources(${target} ${target}_chatview_pages
        PREFIX "/"
        BASE "${resources}"
        FILES ${page_files}
    )

    # One copy per target, so two targets of one folder never write the same file.
    set(copy_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_chatview")
    set(moment_copy "${copy_base}/themes/chatview/moment-with-locales.js")
    add_custom_command(OUTPUT "${moment_copy}"
        COMMAND ${CMAKE_COMMAND} -E copy "${KIVORA_MOMENT_SCRIPT}" "${moment_copy}"
        DEPENDS "${KIVORA_MOMENT_SCRIPT}"
        COMMENT "Copying moment.js for the chat pages"
        VERBATIM)
    qt_add_resources(${target} ${target}_chatview_moment
        PREFIX "/"
        BASE "${copy_base}"
        FILES "${moment_copy}"
    )
endfunction()
