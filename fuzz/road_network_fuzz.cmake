target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/examples/graph_route/road_network.cpp)
