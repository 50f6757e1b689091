target_link_libraries(${name} PRIVATE graph_store)
