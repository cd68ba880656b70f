# m and m2 against vectors of a separately written model of the derivations.
ondrel_test(machineid_independent_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/independent_vectors_test.cpp
            LIBS ondrel_machineid_core)
