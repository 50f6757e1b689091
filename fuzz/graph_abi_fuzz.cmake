# The store and query sources are compiled into the fuzzer itself rather than
# linked from graph_internal: only code built with -fsanitize=fuzzer reports
# coverage, and without it the fuzzer would steer by the harness alone.
# METIS comes as the library the plug-in links: it is not ours to steer by.
file(GLOB_RECURSE graph_abi_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/graph/*.cpp)
target_sources(${name} PRIVATE ${graph_abi_sources})
target_link_libraries(${name} PRIVATE zorv_sys graph_metis)
