# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once every component is staged and
# before the .deb files are packed: what Debian asks of each binary package
# that an install tree does not have.
#   usr/share/doc/<package>/copyright and changelog.gz
#   manual pages compressed (gzip -9n, no time stamp, as Debian's tools do)
#   the runtime package's systemd unit (usr/lib/systemd/system) and the
#   gateway's configuration (etc/vigorvh/gateway.yaml, a conffile), when
#   the gateway is built
cmake_minimum_required(VERSION 3.19)

find_program(VIGORVH_GZIP gzip REQUIRED)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)

# gzip_file(FILE): FILE replaced by FILE.gz.
function(gzip_file file)
    execute_process(COMMAND ${VIGORVH_GZIP} -9nf ${file} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${file} failed")
    endif()
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    if(NOT IS_DIRECTORY ${root} OR NOT package)
        message(FATAL_ERROR "no staged files or package name for component ${component} (${root})")
    endif()

    set(doc ${root}/share/doc/${package})
    file(MAKE_DIRECTORY ${doc})
    file(COPY_FILE ${CPACK_VIGORVH_DEBIAN_FILES}/copyright ${doc}/copyright)
    set(PACKAGE ${package})
    set(VERSION ${CPACK_PACKAGE_VERSION})
    set(MAINTAINER ${CPACK_PACKAGE_CONTACT})
    set(DATE ${date})
    configure_file(${CPACK_VIGORVH_DEBIAN_FILES}/changelog.in ${doc}/changelog @ONLY)
    gzip_file(${doc}/changelog)

    if(component STREQUAL "runtime" AND CPACK_VIGORVH_GATEWAY)
        file(MAKE_DIRECTORY ${root}/lib/systemd/system ${root}/../etc/vigorvh)
        file(COPY_FILE ${CPACK_VIGORVH_GATEWAY_UNIT} ${root}/lib/systemd/system/vigorvh-gateway.service)
        file(COPY_FILE ${CPACK_VIGORVH_GATEWAY_EXAMPLE} ${root}/../etc/vigorvh/gateway.yaml)
        file(GLOB_RECURSE service_files ${root}/lib/systemd/* ${root}/../etc/*)
        file(CHMOD ${service_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        foreach(folder ${root}/lib/systemd ${root}/lib/systemd/system ${root}/../etc ${root}/../etc/vigorvh)
            file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endforeach()
    endif()

    file(GLOB pages ${root}/share/man/man*/*.[1-9])
    foreach(page IN LISTS pages)
        gzip_file(${page})
    endforeach()

    file(GLOB_RECURSE staged ${doc}/* ${root}/share/man/*)
    file(CHMOD ${staged} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(GLOB_RECURSE folders LIST_DIRECTORIES true ${root}/share/*)
    foreach(folder IN LISTS folders)
        if(IS_DIRECTORY ${folder})
            file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()
endforeach()
