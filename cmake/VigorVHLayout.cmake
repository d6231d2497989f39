# Where the pieces go when installed, and how the programs and the plug-in
# find each other there. Everything is relative to the install prefix, so an
# installed tree can be moved or unpacked anywhere and still works.
#
#   <bindir>/vhctl, vigorvh-emulator         the host tools
#   <libdir>/libvigorvh_interface.so.1       the host contract
#   <libdir>/vigorvh/libvigorvh_driver.so    the plug-in, out of the loader's path
#   <includedir>/vigorvh/                    the host-contract headers
#   <libdir>/cmake/VigorVH/                  the CMake package
#
# <libdir> is lib, or Debian's multiarch lib/<triplet> when the prefix is /usr.
include(GNUInstallDirs)

set(VIGORVH_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vigorvh)
set(VIGORVH_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VigorVH)

# The relative paths are taken between the full install folders, so that a
# libdir or bindir given as an absolute path still comes out right.
set(vigorvh_full_plugin_dir ${CMAKE_INSTALL_FULL_LIBDIR}/vigorvh)
file(RELATIVE_PATH VIGORVH_PLUGIN_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${vigorvh_full_plugin_dir})
file(RELATIVE_PATH vigorvh_libdir_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH vigorvh_libdir_from_plugin ${vigorvh_full_plugin_dir} ${CMAKE_INSTALL_FULL_LIBDIR})

# Installed programs and the plug-in find the interface library relative to
# their own place ($ORIGIN), never through an absolute path.
set(VIGORVH_PROGRAM_RPATH "$ORIGIN/${vigorvh_libdir_from_bin}")
string(REGEX REPLACE "/$" "" vigorvh_libdir_from_plugin "${vigorvh_libdir_from_plugin}")
set(VIGORVH_PLUGIN_RPATH "$ORIGIN/${vigorvh_libdir_from_plugin}")
