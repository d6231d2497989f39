# Fails when a source folder includes a header of a layer above it (or, for
# the emulator, anything of the driver; for the hosts, another host's): each
# folder may include its own headers and those of the folders and headers it
# is allowed. An allowed entry is a folder (any header directly in it) or one
# header by its path ("vigorvh_driver/VigorVHCodec.h"). Quoted includes only;
# Qt's and the standard library's come in angle brackets. Every folder of
# sources under host/ and bench/ must have a rule here. Run as:
#   cmake -DROOT=<source dir> -P check_layers.cmake
cmake_minimum_required(VERSION 3.16)
set(checked_folders)

function(check_folder folder)
    set(allowed ${ARGN})
    set(checked_folders ${checked_folders} ${folder} PARENT_SCOPE)
    file(GLOB sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h.in)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" header "${line}")
            # Generated beside the sources: moc output, the version header and
            # protobuf's classes.
            if(header MATCHES "\\.moc$" OR header MATCHES "^moc_" OR header STREQUAL "VigorVHVersion.h"
               OR header MATCHES "\\.pb\\.h$")
                continue()
            endif()
            set(found FALSE)
            foreach(entry ${folder} ${allowed})
                if(entry MATCHES "\\.h$")
                    get_filename_component(name ${entry} NAME)
                    if(name STREQUAL header AND EXISTS ${ROOT}/${entry})
                        set(found TRUE)
                    endif()
                elseif(EXISTS ${ROOT}/${entry}/${header})
                    set(found TRUE)
                endif()
            endforeach()
            if(NOT found)
                file(RELATIVE_PATH name ${ROOT} ${source})
                message(SEND_ERROR "${name} includes \"${header}\", which is not in ${folder}/ or what it may "
                                   "include (${allowed})")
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

# The hosts. What both tools share (loading the plug-in and its worker
# thread, devices and values, link settings and opening, the back-off) stands
# on the host contract and, of the protocol, its device table alone; nothing
# of either tool. Nothing else stands directly under host/.
check_folder(host/common driver_interface vigorvh_driver/VigorVHDeviceTable.h)
check_folder(host)
# vhctl: the shared host code and the contract; of the protocol only its codec
# and device table, to name devices and take apart the frames it traces.
check_folder(host/vhctl host/common driver_interface
    vigorvh_driver/VigorVHCodec.h vigorvh_driver/VigorVHDeviceTable.h)
# The gateway: the shared host code and the contract; nothing of vhctl.
check_folder(host/gateway host/common driver_interface)

# The benchmarks measure the plug-in through the host contract and the shared
# host code, the tools as processes, and reuse the tests' peers and processes
# (scripted frames, the emulator's and the gateway's test helpers); nothing
# of vhctl's or the gateway's insides, nor of the framework.
set(bench_support tests/support tests/emulator tests/host/gateway)
check_folder(bench host/common driver_interface ${bench_support})
# The CPU benchmark times the codec and the driver object's request slot.
check_folder(bench/cpu driver_interface tests/support
    vigorvh_driver/VigorVH.h vigorvh_driver/VigorVHCodec.h)
# The Modbus peer for the side-by-side comparison: libmodbus alone.
check_folder(bench/modbus)

# A folder of sources without a rule here would pass unseen.
file(GLOB_RECURSE host_sources LIST_DIRECTORIES false ${ROOT}/host/*.h ${ROOT}/host/*.cpp
    ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
foreach(source IN LISTS host_sources)
    get_filename_component(dir ${source} DIRECTORY)
    file(RELATIVE_PATH dir ${ROOT} ${dir})
    if(NOT dir IN_LIST checked_folders)
        message(SEND_ERROR "${dir}/ holds sources but has no rule in check_layers.cmake")
        set(layer_violations TRUE)
    endif()
endforeach()

if(NOT layer_violations)
    message(STATUS "layers: no folder includes a layer above it, and no host another's headers")
endif()
