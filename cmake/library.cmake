# The installable library: libyomel.so.0 exporting only the functions of
# include/yomel.h, libyomel.a, a pkg-config file and a CMake package
# (find_package(yomel) gives yomel::yomel and yomel::yomel_static).
#
# Both are built from the same position-independent objects of platform/ to library/
# (the input modes of detect/ and mail/ included), compiled apart from the program's
# floors, which stay as they are.
option(YOMEL_LIBRARY "Build and install the library (libyomel)" ON)
if(NOT YOMEL_LIBRARY)
  return()
endif()

set(YOMEL_LIBRARY_SOURCES ${YOMEL_PLATFORM_SOURCES})
foreach(folder base tables codecs core detect mail library)
  list(APPEND YOMEL_LIBRARY_SOURCES ${YOMEL_${folder}_SOURCES})
endforeach()
add_library(yomel_objects OBJECT ${YOMEL_LIBRARY_SOURCES})
set_target_properties(yomel_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(yomel_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                           ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_compile_definitions(yomel_objects PRIVATE ${YOMEL_LIBRARY_DEFINITIONS} YOMEL_SHARED_BUILD)

set(YOMEL_SOVERSION 0)
set(YOMEL_PUBLIC_INCLUDE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(YOMEL_LIBRARY_TARGETS yomel_static)
add_library(yomel_static STATIC $<TARGET_OBJECTS:yomel_objects>)
set_target_properties(yomel_static PROPERTIES OUTPUT_NAME yomel EXPORT_NAME yomel_static)
target_include_directories(yomel_static INTERFACE ${YOMEL_PUBLIC_INCLUDE})
# A C program that links the archive needs the C++ runtime (named here, as the program
# that links it may enable no C++ at all).
find_package(Threads)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_link_libraries(yomel_static INTERFACE stdc++ Threads::Threads)
else()
  target_link_libraries(yomel_static INTERFACE Threads::Threads)
endif()

if(NOT WIN32)
  add_library(yomel_shared SHARED $<TARGET_OBJECTS:yomel_objects>)
  set_target_properties(yomel_shared PROPERTIES OUTPUT_NAME yomel EXPORT_NAME yomel
                        VERSION ${PROJECT_VERSION}.0 SOVERSION ${YOMEL_SOVERSION})
  target_include_directories(yomel_shared INTERFACE ${YOMEL_PUBLIC_INCLUDE})
  # Only yomel_* leaves the library; everything of the engine stays inside it.
  target_link_options(yomel_shared PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/library/yomel.map -Wl,--no-undefined)
  set_property(TARGET yomel_shared APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/library/yomel.map)
  list(APPEND YOMEL_LIBRARY_TARGETS yomel_shared)
endif()

install(TARGETS ${YOMEL_LIBRARY_TARGETS} EXPORT yomelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES include/yomel.h include/yomel_iconv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT yomelTargets NAMESPACE yomel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/yomel
        COMPONENT development)
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/yomelConfig.cmake
  "include(CMakeFindDependencyMacro)\nfind_dependency(Threads)\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/yomelTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/yomelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/yomelConfig.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/yomelConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/yomel COMPONENT development)
# The file finds the prefix from where it lies, so that an install into another prefix
# (cmake --install --prefix) reads right.
file(RELATIVE_PATH YOMEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/library/yomel.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/yomel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/yomel.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
