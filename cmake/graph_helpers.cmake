include(GoogleTest)

# graph_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# Declares a GoogleTest executable and registers its tests with CTest.
function(graph_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# graph_add_internal(NAME [FOLDERS folder...] [LIBS lib...]): an object
# library of every .cpp in the calling folder, or in each of FOLDERS below it.
# Its objects become part of libgraph.so, and tests link the same objects
# directly to reach what the shared library hides. A folder without sources
# is a broken tree, not an optional part: configuring stops.
function(graph_add_internal name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LIBS" ${ARGN})
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS .)
  endif()
  set(sources)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT found)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} holds no sources for ${name}")
    endif()
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC zorv_sys ${ARG_LIBS})
endfunction()
