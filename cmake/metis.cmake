# METIS 5.1.0, for the nested-dissection orders of the shortcut index, built
# from Debian's source tarball into a static library of our own (graph_metis)
# that becomes part of libgraph.so. A host loads the plug-in as one file, so
# METIS cannot be a shared library beside it; and since every symbol here is
# compiled hidden (the visibility presets of the top CMakeLists.txt), none of
# METIS's or GKlib's names leaves the plug-in to meet a METIS the host may
# carry itself.
#
# The tarball is fetched once into GRAPH_DOWNLOAD_DIR and checked against the
# SHA-256 that Debian's metis_5.1.0.dfsg-7.dsc records; builds that share the
# folder (scripts/test.sh points all of its builds at one) share the file, and
# an offline machine builds from a copy placed there by hand.

set(GRAPH_DOWNLOAD_DIR "${CMAKE_BINARY_DIR}/downloads" CACHE PATH
    "Folder that keeps downloaded third-party sources (the METIS tarball); builds that share it download once")

set(GRAPH_METIS_URL "http://deb.debian.org/debian/pool/main/m/metis/metis_5.1.0.dfsg.orig.tar.xz")
set(GRAPH_METIS_SHA256 c50a88b92b01fa3972c5c92cf50117f126c62589b8f793657c7d865c59c23615)
get_filename_component(metis_archive_name ${GRAPH_METIS_URL} NAME)
set(metis_archive ${GRAPH_DOWNLOAD_DIR}/${metis_archive_name})

# Plain http on purpose: the pinned hash is what makes the file trustworthy,
# and a bare machine without CA certificates still gets it.
if(NOT EXISTS ${metis_archive})
  message(STATUS "Downloading ${GRAPH_METIS_URL} into ${GRAPH_DOWNLOAD_DIR}")
  file(MAKE_DIRECTORY ${GRAPH_DOWNLOAD_DIR})
  # Into a name of this build's own first, so that a broken transfer or two
  # builds fetching at once never leave a partial file under the real name.
  string(RANDOM LENGTH 8 metis_part_suffix)
  set(metis_part ${metis_archive}.part-${metis_part_suffix})
  file(DOWNLOAD ${GRAPH_METIS_URL} ${metis_part} STATUS metis_status INACTIVITY_TIMEOUT 60 TIMEOUT 600)
  list(GET metis_status 0 metis_code)
  list(GET metis_status 1 metis_reason)
  if(NOT metis_code EQUAL 0)
    file(REMOVE ${metis_part})
    message(FATAL_ERROR "Could not download METIS from ${GRAPH_METIS_URL}: ${metis_reason} (${metis_code}).\n"
                        "Fetch that file by other means and put it in ${GRAPH_DOWNLOAD_DIR} "
                        "(or set -DGRAPH_DOWNLOAD_DIR=<folder> to a folder that holds it).")
  endif()
  file(SHA256 ${metis_part} metis_part_hash)
  if(NOT metis_part_hash STREQUAL GRAPH_METIS_SHA256)
    file(REMOVE ${metis_part})
    message(FATAL_ERROR "The file downloaded from ${GRAPH_METIS_URL} has SHA-256 ${metis_part_hash}, "
                        "not ${GRAPH_METIS_SHA256}: refusing to build from it.")
  endif()
  file(RENAME ${metis_part} ${metis_archive})
endif()

file(SHA256 ${metis_archive} metis_archive_hash)
if(NOT metis_archive_hash STREQUAL GRAPH_METIS_SHA256)
  message(FATAL_ERROR "${metis_archive} has SHA-256 ${metis_archive_hash}, not ${GRAPH_METIS_SHA256} "
                      "(the tarball at ${GRAPH_METIS_URL}): delete it to download it again.")
endif()

# Unpacked once per build folder; the stamp names the tarball's hash, so that
# a changed pin unpacks afresh.
set(metis_unpacked ${CMAKE_BINARY_DIR}/_deps/metis)
set(metis_source ${metis_unpacked}/metis-5.1.0)
set(metis_stamp ${metis_unpacked}/unpacked-${GRAPH_METIS_SHA256})
if(NOT EXISTS ${metis_stamp})
  file(REMOVE_RECURSE ${metis_unpacked})
  file(ARCHIVE_EXTRACT INPUT ${metis_archive} DESTINATION ${metis_unpacked})
  if(NOT EXISTS ${metis_source}/include/metis.h)
    message(FATAL_ERROR "${metis_archive} did not unpack to ${metis_source}")
  endif()
  file(TOUCH ${metis_stamp})
endif()

set(GRAPH_METIS_LICENSE ${metis_source}/LICENSE.txt)

# METIS's own sources and GKlib beneath them, as METIS's build compiles them.
file(GLOB metis_sources ${metis_source}/GKlib/*.c ${metis_source}/libmetis/*.c)
add_library(graph_metis STATIC ${metis_sources})
target_include_directories(graph_metis PRIVATE ${metis_source}/GKlib ${metis_source}/libmetis)
# A system folder for our code: metis.h is theirs, not ours to warn about.
target_include_directories(graph_metis SYSTEM PUBLIC ${metis_source}/include)

# Our warning flags are for our code: METIS's sources are compiled without
# them and with warnings off, so that neither -Werror nor a user's newer
# compiler can stop the build over code we do not maintain. Every other
# directory option stays, the sanitizers' included: with the options the
# plug-in gives it, METIS runs clean under AddressSanitizer,
# UndefinedBehaviorSanitizer and ThreadSanitizer.
get_target_property(metis_options graph_metis COMPILE_OPTIONS)
if(NOT metis_options)
  set(metis_options "")
endif()
list(FILTER metis_options EXCLUDE REGEX "^-W")
set_property(TARGET graph_metis PROPERTY COMPILE_OPTIONS ${metis_options} -w -fno-strict-aliasing)

include(CheckIncludeFile)
include(CheckSymbolExists)
check_include_file(execinfo.h GRAPH_METIS_HAVE_EXECINFO_H)
check_symbol_exists(getline stdio.h GRAPH_METIS_HAVE_GETLINE)
# The definitions of METIS's own build (GKlibSystem.cmake), with idx_t and
# real_t left 32 bits wide as Debian's libmetis5 has them. USE_GKRAND gives
# METIS a generator of its own: the default one calls srand() and rand(),
# which would reseed the host's generator and let any other thread's rand()
# change our order.
target_compile_definitions(graph_metis PRIVATE NDEBUG NDEBUG2 USE_GKRAND _FILE_OFFSET_BITS=64
                           $<$<PLATFORM_ID:Linux>:LINUX> $<$<BOOL:${GRAPH_METIS_HAVE_EXECINFO_H}>:HAVE_EXECINFO_H>
                           $<$<BOOL:${GRAPH_METIS_HAVE_GETLINE}>:HAVE_GETLINE>)
target_link_libraries(graph_metis PRIVATE m)
