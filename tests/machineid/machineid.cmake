# Machine identity: derivations, probes, caches and policy against a made-up machine, and the real
# thing under Wine.
set(_mid_dir ${CMAKE_CURRENT_LIST_DIR})
ondrel_test(machineid_m_test NATIVE SOURCES ${_mid_dir}/machine_id_m_test.cpp LIBS ondrel_machineid_core)
ondrel_test(machineid_m2_test NATIVE SOURCES ${_mid_dir}/machine_id_m2_test.cpp LIBS ondrel_machineid_core)
ondrel_test(machineid_probes_test NATIVE SOURCES ${_mid_dir}/hardware_probes_test.cpp LIBS ondrel_machineid_core)
# Touches the real HKLM cache key of the prefix (the probes read the real HKLM too).
ondrel_test(machineid_wine_test WINDOWS SOURCES ${_mid_dir}/machine_id_wine_test.cpp
            LIBS ondrel_machineid advapi32 uuid
            LOCK user-profile)
# The expected values above come from vectors.py; this keeps the pasted table in step with it.
if(ONDREL_NATIVE AND ONDREL_TESTS)
  find_program(_mid_python python3)
  if(_mid_python)
    add_test(NAME machineid_vectors_current COMMAND ${_mid_python} ${_mid_dir}/vectors.py --check)
  endif()
endif()
