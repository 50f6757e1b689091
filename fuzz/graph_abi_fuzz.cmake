# The store and query sources are compiled into the fuzzer itself rather than
# linked from graph_internal: only code built with -fsanitize=fuzzer reports
# coverage, and without it the fuzzer would steer by the harness alone.
file(GLOB_RECURSE graph_abi_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/graph/*.cpp)
target_sources(${name} PRIVATE ${graph_abi_sources})
target_link_libraries(${name} PRIVATE zorv_sys metis)
