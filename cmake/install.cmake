# `cmake --install` lays out what a host project takes: the plug-in, the
# stand-in system and task libraries, the public headers, the engine core's
# objects (a host builds the core into itself) and a package configuration,
# so that `find_package(graph_plugin)` yields imported targets:
#   graph_plugin::graph           the plug-in (hosts normally load it by name)
#   graph_plugin::zorv_sys        the system library
#   graph_plugin::task            the task library
#   graph_plugin::command_option  the core's option registry and parser
#   graph_plugin::reactor         the core's loader, event hub and worker pool
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(graph zorv_sys task PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS graph zorv_sys task EXPORT graph_plugin_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS command_option reactor EXPORT graph_plugin_targets
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/graph_plugin/objects)

install(FILES graph/graph.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/graph)
install(FILES platform/zorv_sys.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES core/base/shared_context.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plugin)
foreach(folder core/command_option core/reactor)
  file(GLOB headers ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/graph_plugin)
install(EXPORT graph_plugin_targets NAMESPACE graph_plugin:: DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/graph_pluginConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/graph_pluginConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/graph_pluginConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/graph_pluginConfig.cmake ${CMAKE_BINARY_DIR}/graph_pluginConfigVersion.cmake
        DESTINATION ${config_dir})
