# The parser's and the stand-in system library's sources, compiled into the
# fuzzer itself so that they carry its coverage instrumentation. The fuzzer
# defines sys_exit, sys_printf and the file
# services of its own (console.cpp and file.cpp stay out), and it does not
# depend on the shared system library's sanitizer link.
file(GLOB command_option_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/command_option/*.cpp)
target_sources(${name} PRIVATE
  ${command_option_sources}
  ${CMAKE_SOURCE_DIR}/core/base/shared_context.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/fault_injection.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/memory.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/text.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/thread.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform)
target_link_libraries(${name} PRIVATE pthread)
