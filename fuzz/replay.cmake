# Every fuzz target built once more as an ordinary program (fuzz/replay_main.cpp
# in place of libFuzzer) and run by ctest over its corpus and regression
# inputs, with whatever compiler the build uses. A target's own
# <name>.cmake adds its sources to `${name}`, as it does for the fuzzer.
# FuzzedDataProvider.h comes with clang. GCC builds take a copy of that one
# header: clang's include folder as a whole would bring clang's own stddef.h.
file(GLOB replay_provider_dirs /usr/lib/llvm-*/lib/clang/*/include /usr/lib/clang/*/include)
find_file(GRAPH_FUZZED_DATA_PROVIDER fuzzer/FuzzedDataProvider.h HINTS ${replay_provider_dirs})
if(GRAPH_FUZZED_DATA_PROVIDER)
  configure_file(${GRAPH_FUZZED_DATA_PROVIDER} ${CMAKE_BINARY_DIR}/fuzz_provider/fuzzer/FuzzedDataProvider.h COPYONLY)
endif()
file(GLOB replay_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(fuzz_source ${replay_fuzz_sources})
  get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
  file(STRINGS ${fuzz_source} uses_provider REGEX "FuzzedDataProvider.h")
  if(uses_provider AND NOT GRAPH_FUZZED_DATA_PROVIDER)
    message(STATUS "${fuzz_name}: no fuzzer/FuzzedDataProvider.h (it comes with clang), so its inputs are not replayed")
    continue()
  endif()
  string(REGEX REPLACE "_fuzz$" "" fuzz_target ${fuzz_name})
  set(name ${fuzz_name}_replay)
  add_executable(${name} ${fuzz_source} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(uses_provider)
    # A system include: the header is clang's, not ours to warn about.
    target_include_directories(${name} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/fuzz_provider)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports libstdc++'s own string copies in these harnesses as
    # overlapping (-Wrestrict) at -O2 with sanitizers and at -O3, whatever
    # form the concatenation takes; the harnesses are clang's first, and the
    # same code builds clean there.
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${fuzz_name}.cmake)
    include(${CMAKE_SOURCE_DIR}/fuzz/${fuzz_name}.cmake)
  endif()
  file(GLOB replay_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fuzz_target}/*
       ${CMAKE_SOURCE_DIR}/fuzz/regressions/${fuzz_target}/*)
  if(NOT replay_inputs)
    message(FATAL_ERROR "fuzz target ${fuzz_name} has no corpus in fuzz/corpus/${fuzz_target}")
  endif()
  add_test(NAME ${fuzz_name}_replay COMMAND ${name} ${replay_inputs})
endforeach()
