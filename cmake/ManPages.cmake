# Manual pages of the host tools, made from each program's own --help after
# the program is built, so that a page says exactly what --help says.
#
#   vigorvh_man_page(PROGRAM SUMMARY)      PROGRAM(1), SUMMARY its NAME line
#   vigorvh_install_man_pages(COMPONENT c) builds and installs every page named
#
# Each page's SEE ALSO names the other pages.
set(VIGORVH_HELP_TO_MAN ${CMAKE_CURRENT_LIST_DIR}/HelpToMan.cmake)

function(vigorvh_man_page program summary)
    set_property(GLOBAL APPEND PROPERTY VIGORVH_MAN_PAGES ${program})
    set_property(GLOBAL PROPERTY VIGORVH_MAN_SUMMARY_${program} "${summary}")
endfunction()

function(vigorvh_install_man_pages)
    cmake_parse_arguments(M "" "COMPONENT" "" ${ARGN})
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(STATUS "man pages: cross-compiling without an emulator to run --help, not made")
        return()
    endif()
    get_property(programs GLOBAL PROPERTY VIGORVH_MAN_PAGES)
    set(pages "")
    foreach(program IN LISTS programs)
        get_property(summary GLOBAL PROPERTY VIGORVH_MAN_SUMMARY_${program})
        set(others ${programs})
        list(REMOVE_ITEM others ${program})
        string(REPLACE ";" "," others "${others}")
        set(page ${CMAKE_BINARY_DIR}/man/man1/${program}.1)
        add_custom_command(OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
                    -DSUMMARY=${summary} -DVERSION=${PROJECT_VERSION} -DSEE_ALSO=${others}
                    -DOUTPUT=${page} -P ${VIGORVH_HELP_TO_MAN}
            DEPENDS ${program} ${VIGORVH_HELP_TO_MAN}
            COMMENT "Manual page ${program}(1) from ${program} --help"
            VERBATIM)
        list(APPEND pages ${page})
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${M_COMPONENT})
endfunction()
