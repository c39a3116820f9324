# libdeovk: the reader as a C library, shared (libdeovk.so.0) and static
# (libdeovk.a), built from the objects of the layers below it and of
# src/lib. Only the deovk_* calls of include/deovk.h are exported.
include(GNUInstallDirs)

# The library's version, DEOVK_LIBRARY_VERSION beside project(): the soname
# is its major number, and deovk_version.h, deovk.pc and the CMake package
# carry it whole. Minor and patch stay below 100 so that
# DEOVK_VERSION_NUMBER names one version.
if(NOT DEOVK_LIBRARY_VERSION MATCHES "^([0-9]+)\\.([0-9]|[1-9][0-9])\\.([0-9]|[1-9][0-9])$")
  message(FATAL_ERROR "DEOVK_LIBRARY_VERSION '${DEOVK_LIBRARY_VERSION}' is not MAJOR.MINOR.PATCH with MINOR and PATCH below 100")
endif()
set(DEOVK_LIBRARY_VERSION_MAJOR ${CMAKE_MATCH_1})
set(DEOVK_LIBRARY_VERSION_MINOR ${CMAKE_MATCH_2})
set(DEOVK_LIBRARY_VERSION_PATCH ${CMAKE_MATCH_3})
# The header's version macros, generated into the build's include folder,
# which every target that sees include/ sees too.
set(DEOVK_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_SOURCE_DIR}/include/deovk_version.h.in
  ${DEOVK_GENERATED_INCLUDE_DIR}/deovk_version.h @ONLY)
target_include_directories(deovk_lib_objects PUBLIC ${DEOVK_GENERATED_INCLUDE_DIR})
target_include_directories(deovk_lib PUBLIC ${DEOVK_GENERATED_INCLUDE_DIR})
# WebAssembly has no shared libraries: the web build links the layers' own
# libraries into its module (web/CMakeLists.txt).
if(EMSCRIPTEN)
  return()
endif()

set(DEOVK_LIBRARY_OBJECTS
  $<TARGET_OBJECTS:deovk_host_objects>
  $<TARGET_OBJECTS:deovk_archive_objects>
  $<TARGET_OBJECTS:deovk_decode_objects>
  $<TARGET_OBJECTS:deovk_entries_objects>
  $<TARGET_OBJECTS:deovk_lib_objects>)

# The shared library takes libdeflate's shared library: Debian's static
# archive is not meant for linking into another shared object, and a
# package that links the shared one follows its updates.
find_library(LIBDEFLATE_SHARED_LIBRARY NAMES libdeflate.so deflate REQUIRED)

add_library(deovk_shared SHARED ${DEOVK_LIBRARY_OBJECTS})
set_target_properties(deovk_shared PROPERTIES
  OUTPUT_NAME deovk
  EXPORT_NAME deovk
  VERSION ${DEOVK_LIBRARY_VERSION}
  SOVERSION ${DEOVK_LIBRARY_VERSION_MAJOR}
  LINKER_LANGUAGE CXX
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/lib/deovk.map)
target_include_directories(deovk_shared PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${DEOVK_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(deovk_shared PRIVATE ${LIBDEFLATE_SHARED_LIBRARY} Threads::Threads)
target_link_options(deovk_shared PRIVATE
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/src/lib/deovk.map
  -Wl,--no-undefined -Wl,--as-needed -Wl,--gc-sections)
# A sanitizer build leaves the sanitizer's runtime to the program that
# loads the library.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  target_link_options(deovk_shared PRIVATE -Wl,-z,undefs)
endif()

# The static archive holds every object it needs, as one object in which
# every name but the deovk_* calls is local (a partial link, then the
# hidden names localised), so that no name of the layers can meet one of
# its user's. Its users link libdeflate and the threads library, as
# deovk.pc and the CMake package say.
add_library(deovk_static_parts STATIC EXCLUDE_FROM_ALL ${DEOVK_LIBRARY_OBJECTS})
set(DEOVK_STATIC_OBJECT ${CMAKE_CURRENT_BINARY_DIR}/deovk_static.o)
add_custom_command(OUTPUT ${DEOVK_STATIC_OBJECT}
  COMMAND ${CMAKE_LINKER} -r -o ${DEOVK_STATIC_OBJECT} --whole-archive $<TARGET_FILE:deovk_static_parts>
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${DEOVK_STATIC_OBJECT}
  DEPENDS deovk_static_parts
  VERBATIM)
add_library(deovk_static STATIC ${DEOVK_STATIC_OBJECT})
set_source_files_properties(${DEOVK_STATIC_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
set_target_properties(deovk_static PROPERTIES
  OUTPUT_NAME deovk EXPORT_NAME deovk_static LINKER_LANGUAGE CXX)
target_include_directories(deovk_static PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${DEOVK_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# A program linked by the C compiler gets the C++ runtime named.
target_link_libraries(deovk_static INTERFACE $<BUILD_INTERFACE:deovk_libdeflate> Threads::Threads
  $<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>)

# Installed: the runtime (libdeovk.so.0 and the file it names) and the
# development files (the headers, the .so link, the archive, deovk.pc and the
# CMake package).
install(TARGETS deovk_shared EXPORT deovk-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS deovk_shared EXPORT deovk-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development NAMELINK_ONLY)
install(TARGETS deovk_static EXPORT deovk-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/deovk.h ${DEOVK_GENERATED_INCLUDE_DIR}/deovk_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# deovk.pc finds its prefix from where it lies: two levels up from
# lib/pkgconfig, three from lib/<triplet>/pkgconfig.
file(RELATIVE_PATH DEOVK_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DEOVK_PC_TO_PREFIX "${DEOVK_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/src/lib/deovk.pc.in ${CMAKE_BINARY_DIR}/deovk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/deovk.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

include(CMakePackageConfigHelpers)
install(EXPORT deovk-targets NAMESPACE deovk:: FILE deovk-targets.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/deovk COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/src/lib/deovk-config.cmake.in
  ${CMAKE_BINARY_DIR}/deovk-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/deovk)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/deovk-config-version.cmake
  VERSION ${DEOVK_LIBRARY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/deovk-config.cmake ${CMAKE_BINARY_DIR}/deovk-config-version.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/deovk COMPONENT development)
