# Tests of the device view and the upgrade; included by tests/app/CMakeLists.txt.
kavi_add_gtest(engine_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineNamesTest.cpp
               LIBS kavi_upgrade_parts)
kavi_add_gtest(upgrade_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpgradeTextTest.cpp
               LIBS kavi_upgrade_parts)
kavi_add_gtest(progress_handover_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressHandoverTest.cpp
               LIBS kavi_upgrade_parts)
