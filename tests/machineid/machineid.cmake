# Machine identity: derivations, probes, caches and policy against a made-up machine, and the real
# thing under Wine.
set(_mid_dir ${CMAKE_CURRENT_LIST_DIR})
ondrel_test(machineid_m_test NATIVE SOURCES ${_mid_dir}/machine_id_m_test.cpp LIBS ondrel_all)
ondrel_test(machineid_m2_test NATIVE SOURCES ${_mid_dir}/machine_id_m2_test.cpp LIBS ondrel_all)
ondrel_test(machineid_probes_test NATIVE SOURCES ${_mid_dir}/hardware_probes_test.cpp LIBS ondrel_all)
# Touches the real HKLM cache key of the prefix (the probes read the real HKLM too).
ondrel_test(machineid_wine_test WINDOWS SOURCES ${_mid_dir}/machine_id_wine_test.cpp LIBS ondrel_all
            LOCK user-profile)
