# Fails unless the plug-in defines exactly the dynamic symbols create_drvlib
# and drv_version. Run as: cmake -DNM=<nm> -DPLUGIN=<file> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "create_drvlib;drv_version")
    message(FATAL_ERROR "the plug-in must define only create_drvlib and drv_version, it defines: ${names}")
endif()
message(STATUS "exports: ${names}")
