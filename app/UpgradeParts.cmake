# Window-independent parts of the device view and the upgrade: code names,
# the progress hand-over between threads, and the texts they format.
# Included by app/CMakeLists.txt; the program and the tests link it.
add_library(kavi_upgrade_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressHandover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpgradeText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceIdentity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TickSource.cpp)
target_include_directories(kavi_upgrade_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
