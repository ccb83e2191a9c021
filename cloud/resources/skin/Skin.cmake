# Copies the skin manifest and every icon it names into <program folder>/skin/, so the program
# folder carries its own artwork, and installs them the same way. The icons come from the npm
# package @tabler/icons.
set(TAMSORIN_ICON_DIR ${PROJECT_SOURCE_DIR}/node_modules/@tabler/icons/icons)
if(NOT EXISTS ${TAMSORIN_ICON_DIR}/outline)
    message(FATAL_ERROR
        "Skin icons not found in ${TAMSORIN_ICON_DIR}: run scripts/install-deps.sh (npm ci) first")
endif()

set(skin_manifest ${CMAKE_CURRENT_LIST_DIR}/manifest.txt)
set(skin_out ${TAMSORIN_PROGRAM_DIR}/skin)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${skin_manifest})

file(STRINGS ${skin_manifest} skin_lines REGEX "^[^#]")
set(skin_icons)
foreach(line IN LISTS skin_lines)
    string(REGEX MATCHALL "(outline|filled)/[a-z0-9-]+" found "${line}")
    list(APPEND skin_icons ${found})
endforeach()
list(REMOVE_DUPLICATES skin_icons)

set(skin_outputs ${skin_out}/manifest.txt)
add_custom_command(OUTPUT ${skin_out}/manifest.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${skin_out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${skin_manifest} ${skin_out}/manifest.txt
    DEPENDS ${skin_manifest}
    VERBATIM)
foreach(icon IN LISTS skin_icons)
    set(src ${TAMSORIN_ICON_DIR}/${icon}.svg)
    if(NOT EXISTS ${src})
        message(FATAL_ERROR "Skin icon ${icon} named in ${skin_manifest} is not in ${TAMSORIN_ICON_DIR}")
    endif()
    get_filename_component(style ${icon} DIRECTORY)
    set(dst ${skin_out}/icons/${icon}.svg)
    add_custom_command(OUTPUT ${dst}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${skin_out}/icons/${style}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
        DEPENDS ${src}
        VERBATIM)
    list(APPEND skin_outputs ${dst})
    install(FILES ${src} DESTINATION ${TAMSORIN_INSTALL_DATADIR}/skin/icons/${style})
endforeach()
install(FILES ${skin_manifest} DESTINATION ${TAMSORIN_INSTALL_DATADIR}/skin)

add_custom_target(tamsorin_skin_files DEPENDS ${skin_outputs})
