# Machine identity: derivations, probes, caches and policy against a made-up machine, and the real
# thing under Wine.
set(_mid_dir ${CMAKE_CURRENT_LIST_DIR})
ondrel_test(machineid_m_test NATIVE SOURCES ${_mid_dir}/machine_id_m_test.cpp LIBS ondrel_all)
target_include_directories(machineid_m_test PRIVATE ${_mid_dir})
ondrel_test(machineid_m2_test NATIVE SOURCES ${_mid_dir}/machine_id_m2_test.cpp LIBS ondrel_all)
target_include_directories(machineid_m2_test PRIVATE ${_mid_dir})
ondrel_test(machineid_probes_test NATIVE SOURCES ${_mid_dir}/hardware_probes_test.cpp LIBS ondrel_all)
target_include_directories(machineid_probes_test PRIVATE ${_mid_dir})
