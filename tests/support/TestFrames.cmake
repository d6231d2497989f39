# What the tests say about frames (TestFrames.h), header only and Qt Core
# alone: for the emulator's tests and the fuzz targets too, which build
# without the rest of the test support.
add_library(test_frames INTERFACE)
target_include_directories(test_frames INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_frames INTERFACE ${VIGORVH_QT}::Core)
