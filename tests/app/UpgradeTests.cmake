# Tests of the device view and the upgrade; included by tests/app/CMakeLists.txt.
kavi_add_gtest(engine_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineNamesTest.cpp
               LIBS kavi_upgrade_parts)
kavi_add_gtest(upgrade_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpgradeTextTest.cpp
               LIBS kavi_upgrade_parts)
kavi_add_gtest(progress_handover_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressHandoverTest.cpp
               LIBS kavi_upgrade_parts WAITS 1)

# The real window over the real FlashRelay, the simulated engine, the
# test-engine stand-in and a simulated USB tree.
add_library(kavi_upgrade_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/UpgradeFixture.cpp)
target_link_libraries(kavi_upgrade_fixture PUBLIC gtest kavi_wait_bound kavi_app kavi_usbsim kavi_dfufile)
set(_upgrade_runtime FlashRelay DFUEngine testengine)
# Each program has its own settings file: its cases must not run side by side.
kavi_add_gtest(device_refresh_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceRefreshTest.cpp
               LIBS kavi_upgrade_fixture kavi_resources WAITS 1
               PROPERTIES RESOURCE_LOCK device_refresh_settings)
# Most waits: the progress display's six rows after the start, and the
# elapsed time across the phases (the start, two phases seen and timed, the
# manifest and the outcome).
kavi_add_gtest(upgrade_sequence_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpgradeSequenceTest.cpp
               LIBS kavi_upgrade_fixture kavi_resources WAITS 7
               PROPERTIES RESOURCE_LOCK upgrade_sequence_settings)
add_dependencies(device_refresh_test ${_upgrade_runtime})
add_dependencies(upgrade_sequence_test ${_upgrade_runtime})
# Benchmarks: they print their figures and check only what must not change.
# Their work takes long under QEMU, and many times longer on a busy machine:
# the flood's million events two minutes on an idle machine and over ten on
# one four times oversubscribed (its wait goes on while events keep being
# shown), the thousand refreshes 20 s and 200 s. Their limits are many times
# that, in bounds of the tests' waits.
math(EXPR _flood_limit "30 * ${KAVI_WAIT_BOUND_S}")
math(EXPR _refresh_limit "10 * ${KAVI_WAIT_BOUND_S}")
# The flood keeps Wine's server busy for its whole run: it runs alone.
kavi_add_gtest(flood_bench_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FloodBenchTest.cpp
               LIBS kavi_upgrade_fixture kavi_resources
               PROPERTIES RESOURCE_LOCK flood_bench_settings RUN_SERIAL TRUE TIMEOUT ${_flood_limit})
kavi_add_gtest(refresh_bench_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/RefreshBenchTest.cpp
               LIBS kavi_upgrade_fixture kavi_resources psapi
               PROPERTIES RESOURCE_LOCK refresh_bench_settings TIMEOUT ${_refresh_limit})
add_dependencies(flood_bench_test ${_upgrade_runtime})
add_dependencies(refresh_bench_test ${_upgrade_runtime})

# A name table whose list is one name short or long must not build.
add_test(NAME engine_names_table_sizes
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-name-table-sizes.sh ${CMAKE_CXX_COMPILER}
                 ${CMAKE_SOURCE_DIR}/app)
