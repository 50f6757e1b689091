# `cmake --install` lays out what a host project takes: the plug-in (with its
# versioned SONAME), the stand-in system and task libraries, the engine core a
# host builds into itself as a static library, the public headers under one
# folder (include/graph_plugin), a CMake package and pkg-config files.
# `find_package(graph_plugin)` yields:
#   graph_plugin::graph        the plug-in (hosts normally load it by name)
#   graph_plugin::zorv_sys     the system library
#   graph_plugin::task         the task library
#   graph_plugin::engine_core  the option registry and parser and the reactor
# pkg-config: graph_plugin (the plug-in) and graph_plugin_engine_core.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(GRAPH_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/graph_plugin)
set_target_properties(graph zorv_sys task PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(graph_engine_core PROPERTIES EXPORT_NAME engine_core)
install(TARGETS graph zorv_sys task graph_engine_core EXPORT graph_plugin_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only what a host includes; the modules' internals stay in the source tree.
# Each header keeps its path from the source root, which is how the public
# headers include one another.
set(GRAPH_PUBLIC_HEADERS
    graph/graph.h
    core/base/growable_array.h
    core/base/growth.h
    core/base/shared_context.h
    core/command_option/command_option.h
    core/reactor/reactor.h
    core/reactor/reactor_event.h
    core/reactor/reactor_library.h
    core/reactor/reactor_tables.h)
foreach(header ${GRAPH_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${GRAPH_INCLUDE_ROOT}/${folder})
endforeach()
install(FILES platform/zorv_sys.h DESTINATION ${GRAPH_INCLUDE_ROOT})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/graph_plugin)
install(EXPORT graph_plugin_targets NAMESPACE graph_plugin:: DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/graph_pluginConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/graph_pluginConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/graph_pluginConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/graph_pluginConfig.cmake ${CMAKE_BINARY_DIR}/graph_pluginConfigVersion.cmake
        DESTINATION ${config_dir})

# The .pc files find the prefix from where they lie, so that an install with
# `cmake --install --prefix` elsewhere is described truly.
file(RELATIVE_PATH GRAPH_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" GRAPH_PC_TO_PREFIX "${GRAPH_PC_TO_PREFIX}")
foreach(pc graph_plugin graph_plugin_engine_core)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/graph_plugin)
# The plug-in carries METIS inside it, and METIS's Apache License asks that
# its notice go with every copy.
install(FILES ${GRAPH_METIS_LICENSE} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/graph_plugin RENAME LICENSE.METIS)
