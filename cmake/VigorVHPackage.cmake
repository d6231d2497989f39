# Debian packages of the install components (cpack -G DEB, or scripts/package):
#   vigorvh-driver      runtime: the plug-in, the interface library, vhctl, the
#                       emulator (and the gateway), manual pages, completion
#   vigorvh-driver-dev  dev: the headers, the library's link name, the CMake package
# installed under /usr. The runtime package's Depends are computed from what its
# programs and libraries link (dpkg-shlibdeps); the dev package depends on the
# runtime package of the same version and on the Qt headers that ours include.
set(VIGORVH_PACKAGE_MAINTAINER "VigorVH driver maintainers <maintainers@vigorvh-driver.example.org>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vigorvh-driver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VIGORVH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vigorvh-driver)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The interface library is a public one, in the loader's path: a shlibs file
# lets packages that link it depend on this package, and the loader's cache is
# refreshed by dpkg's ldconfig trigger (CPack's own shlibs would come with
# maintainer scripts that call ldconfig instead).
set(vigorvh_control ${CMAKE_BINARY_DIR}/package/debian)
file(WRITE ${vigorvh_control}/shlibs
    "libvigorvh_interface ${PROJECT_VERSION_MAJOR} vigorvh-driver (>= ${PROJECT_VERSION})\n")
file(WRITE ${vigorvh_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${vigorvh_control}/shlibs ${vigorvh_control}/triggers)
# vhctl's completion does nothing without bash-completion's loader.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS bash-completion)
# The gateway's service: the unit and the configuration it starts with, a
# conffile (kept, and asked about, when the plant changed it).
set(CPACK_VIGORVH_GATEWAY OFF)
if(TARGET vigorvh-gateway)
    set(CPACK_VIGORVH_GATEWAY ON)
    set(CPACK_VIGORVH_GATEWAY_UNIT ${PROJECT_SOURCE_DIR}/packaging/systemd/vigorvh-gateway.service)
    set(CPACK_VIGORVH_GATEWAY_EXAMPLE ${PROJECT_SOURCE_DIR}/examples/gateway/gateway.yaml)
    file(WRITE ${vigorvh_control}/conffiles "/etc/vigorvh/gateway.yaml\n")
    list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${vigorvh_control}/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(vigorvh_programs "the command-line host vhctl and the PLC emulator\nvigorvh-emulator")
set(vigorvh_service "")
if(TARGET vigorvh-gateway)
    set(vigorvh_programs "the command-line host vhctl, the PLC emulator\nvigorvh-emulator and the MQTT gateway vigorvh-gateway")
    set(vigorvh_service "\nThe gateway comes as the systemd service vigorvh-gateway, configured in\n/etc/vigorvh/gateway.yaml.")
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"communication driver for VigorVH PLCs, with host tools
The VigorVH driver is a plug-in that Qt host applications (HMI and SCADA
programs) load at run time to read and write the devices of VigorVH
programmable logic controllers over a serial line or TCP.
.
This package holds the plug-in, the host-contract library that hosts and
the plug-in share, ${vigorvh_programs},
with their manual pages and bash completion for vhctl.${vigorvh_service}")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME vigorvh-driver-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
if(VIGORVH_QT_MAJOR EQUAL 5)
    set(vigorvh_qt_dev_packages "qtbase5-dev, libqt5serialport5-dev")
else()
    set(vigorvh_qt_dev_packages "qt6-base-dev, qt6-serialport-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "vigorvh-driver (= ${PROJECT_VERSION}), ${vigorvh_qt_dev_packages}")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"development files for the VigorVH PLC driver
The VigorVH driver is a plug-in that Qt host applications (HMI and SCADA
programs) load at run time to read and write the devices of VigorVH
programmable logic controllers over a serial line or TCP.
.
This package holds what a host author builds against: the headers of the
host contract and the CMake package VigorVH (find_package(VigorVH) gives
the target VigorVH::interface and the plug-in's path VigorVH_PLUGIN).")

# Debian's own files of each package (copyright, changelog), added to the
# staged files before they are packed; manual pages compressed as Debian's are.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/StageDebianFiles.cmake)
set(CPACK_VIGORVH_DEBIAN_FILES ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/DropLdconfigScripts.cmake)
include(CPack)
