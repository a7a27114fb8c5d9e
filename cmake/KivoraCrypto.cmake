# The crypto library: a real Qt 6 QCA when one is installed, otherwise our own
# QCA-compatible layer in velk/qca. Either way the rest of the tree links `Kivora::QCA`.

find_package(Qca-qt6 QUIET)
if(Qca-qt6_FOUND)
    message(STATUS "Crypto: using the installed Qt 6 QCA")
    add_library(Kivora::QCA INTERFACE IMPORTED GLOBAL)
    set_target_properties(Kivora::QCA PROPERTIES INTERFACE_LINK_LIBRARIES qca-qt6)
    set(KIVORA_OWN_QCA OFF)
else()
    message(STATUS "Crypto: using the built-in QCA-compatible layer (velk/qca)")
    set(KIVORA_OWN_QCA ON)
endif()
