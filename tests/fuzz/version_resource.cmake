# The resource-directory walk that reads version resources of files found on the machine.
ondrel_fuzz(version_resource SOURCES fuzz_version_resource.cpp LIBS ondrel_util_core)
