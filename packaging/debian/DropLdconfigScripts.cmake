# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the finished .deb files. CPack
# gives every package with a library in the loader's path a postinst and a
# postrm that only call ldconfig; Debian refreshes the loader's cache through
# dpkg's ldconfig trigger instead, which the runtime package declares. Such
# scripts are dropped and the package is packed again; any other script stays.
cmake_minimum_required(VERSION 3.19)

find_program(VIGORVH_DPKG_DEB dpkg-deb REQUIRED)

# is_ldconfig_only(FILE VAR): VAR is TRUE when FILE is CPack's ldconfig script.
function(is_ldconfig_only file var)
    file(READ ${file} script)
    string(REGEX REPLACE "[ \t\n]+" " " script "${script}")
    if(script MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"[a-z]+\" \\]\\; then ldconfig fi ?$")
        set(${var} TRUE PARENT_SCOPE)
    else()
        set(${var} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${errors}")
    endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    run(${VIGORVH_DPKG_DEB} --raw-extract ${deb} ${tree})
    set(dropped FALSE)
    foreach(script postinst postrm)
        if(EXISTS ${tree}/DEBIAN/${script})
            is_ldconfig_only(${tree}/DEBIAN/${script} ldconfig_only)
            if(ldconfig_only)
                file(REMOVE ${tree}/DEBIAN/${script})
                set(dropped TRUE)
            endif()
        endif()
    endforeach()
    if(dropped)
        run(${VIGORVH_DPKG_DEB} --root-owner-group -Zxz --build ${tree} ${deb})
    endif()
    file(REMOVE_RECURSE ${tree})
endforeach()
