# Fails when a source folder includes a header of a layer above it (or, for
# the emulator, anything of the driver): each folder may include its own
# headers and those of the folders below it. Quoted includes only; Qt's and
# the standard library's come in angle brackets. Run as:
#   cmake -DROOT=<source dir> -P check_layers.cmake
function(check_folder folder)
    set(allowed ${ARGN})
    file(GLOB sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h.in)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" header "${line}")
            # Generated beside the sources: moc output and the version header.
            if(header MATCHES "\\.moc$" OR header MATCHES "^moc_" OR header STREQUAL "VigorVHVersion.h")
                continue()
            endif()
            set(found FALSE)
            foreach(dir ${folder} ${allowed})
                if(EXISTS ${ROOT}/${dir}/${header})
                    set(found TRUE)
                endif()
            endforeach()
            if(NOT found)
                file(RELATIVE_PATH name ${ROOT} ${source})
                message(SEND_ERROR "${name} includes \"${header}\", which is not in ${folder}/ or a layer below it (${allowed})")
                set(layer_violations TRUE PARENT_SCOPE)
            endif()
        endforeach()
    endforeach()
endfunction()

# The host contract stands alone; the framework rests on it; the protocol on both.
check_folder(driver_interface)
check_folder(driver_framework driver_interface)
check_folder(vigorvh_driver driver_framework driver_interface)
# The emulator is the independent far end of the link: nothing of the driver.
check_folder(emulator)
if(NOT layer_violations)
    message(STATUS "layers: no folder includes a layer above it")
endif()
