# cmake --install BUILD --prefix P: the plug-in, the host contract (library,
# headers, CMake package), the host tools with their manual pages and the
# shell completion. Two components: "runtime" for what a plant runs, "dev" for
# what a host author builds against; the Debian packages follow them.
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

# The host contract: the library (its SONAME link for the linker goes with the
# headers), the headers a host compiles against, and the exported target.
# The header list names files of the library's own folder (a generated header
# may stand there with its full path); installed from here, each needs its full path.
get_target_property(vigorvh_interface_dir driver_interface SOURCE_DIR)
get_target_property(vigorvh_interface_headers driver_interface PUBLIC_HEADER)
set(vigorvh_headers_full "")
foreach(header IN LISTS vigorvh_interface_headers)
    get_filename_component(header ${header} ABSOLUTE BASE_DIR ${vigorvh_interface_dir})
    list(APPEND vigorvh_headers_full ${header})
endforeach()
set_target_properties(driver_interface PROPERTIES
    EXPORT_NAME interface
    PUBLIC_HEADER "${vigorvh_headers_full}")
install(TARGETS driver_interface EXPORT VigorVHTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vigorvh COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vigorvh)

# The plug-in, in a folder of its own: hosts load it by path, nothing links it.
set_target_properties(vigorvh_driver PROPERTIES INSTALL_RPATH "${VIGORVH_PLUGIN_RPATH}")
install(TARGETS vigorvh_driver LIBRARY DESTINATION ${VIGORVH_PLUGIN_INSTALL_DIR} COMPONENT runtime)

# The host tools. The emulator links nothing of ours and needs no search path.
set(vigorvh_hosts vhctl)
if(TARGET vigorvh-gateway)
    list(APPEND vigorvh_hosts vigorvh-gateway)
endif()
set_target_properties(${vigorvh_hosts} PROPERTIES INSTALL_RPATH "${VIGORVH_PROGRAM_RPATH}")
install(TARGETS ${vigorvh_hosts} vigorvh-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Manual pages, made from each program's --help when it is built.
vigorvh_man_page(vhctl "command-line host of the VigorVH PLC driver plug-in")
vigorvh_man_page(vigorvh-emulator "VigorVH PLC emulator on a TCP port or a serial line")
if(TARGET vigorvh-gateway)
    vigorvh_man_page(vigorvh-gateway "VigorVH PLC links polled and published to an MQTT broker")
endif()
vigorvh_install_man_pages(COMPONENT runtime)

# The gateway's configuration reference (written from the reader's keys in
# host/gateway), the README and the example configuration. The systemd unit
# and /etc/vigorvh/gateway.yaml belong to the Debian package alone
# (packaging/debian/StageDebianFiles.cmake): they name /usr and /etc, which a
# tree installed elsewhere does not have.
set(VIGORVH_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vigorvh-driver)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VIGORVH_DOC_DIR} COMPONENT runtime)
if(TARGET vigorvh-gateway)
    install(FILES ${CMAKE_BINARY_DIR}/man/man5/vigorvh-gateway.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT runtime)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/gateway/gateway.yaml
        DESTINATION ${VIGORVH_DOC_DIR}/examples COMPONENT runtime)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/host/vhctl/vhctl.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vhctl COMPONENT runtime)

# The CMake package: find_package(VigorVH) gives VigorVH::interface and the
# plug-in's path, both relative to where the package was found.
set(VIGORVH_PLUGIN_FILE
    ${VIGORVH_PLUGIN_INSTALL_DIR}/${CMAKE_SHARED_LIBRARY_PREFIX}vigorvh_driver${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VigorVHConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/VigorVHConfig.cmake
    INSTALL_DESTINATION ${VIGORVH_CMAKE_INSTALL_DIR}
    PATH_VARS VIGORVH_PLUGIN_FILE)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/VigorVHConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(EXPORT VigorVHTargets NAMESPACE VigorVH:: FILE VigorVHTargets.cmake
    DESTINATION ${VIGORVH_CMAKE_INSTALL_DIR} COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/package/VigorVHConfig.cmake
              ${CMAKE_BINARY_DIR}/package/VigorVHConfigVersion.cmake
    DESTINATION ${VIGORVH_CMAKE_INSTALL_DIR} COMPONENT dev)

# Everything the rules above install, and nothing else: what scripts/package
# builds before cpack packs it.
add_custom_target(installables)
add_dependencies(installables driver_interface vigorvh_driver ${vigorvh_hosts} vigorvh-emulator)
if(TARGET man_pages)
    add_dependencies(installables man_pages)
endif()
if(TARGET gateway_config_page)
    add_dependencies(installables gateway_config_page)
endif()
