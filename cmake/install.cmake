# Install rules: libvork.so.5 (Vork::vork), libvork.a (Vork::vork_static), vork.h, the pkg-config
# file vork.pc and the CMake package Vork (find_package(Vork) gives Vork::vork), all under
# CMAKE_INSTALL_PREFIX with the GNUInstallDirs layout.
include(CMakePackageConfigHelpers)

set_target_properties(vork PROPERTIES EXPORT_NAME vork)
set_target_properties(vork_static PROPERTIES EXPORT_NAME vork_static)
install(TARGETS vork vork_static EXPORT VorkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/vork.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

set(vork_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vork)
install(EXPORT VorkTargets NAMESPACE Vork:: DESTINATION ${vork_cmake_dir} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/VorkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/VorkConfig.cmake INSTALL_DESTINATION ${vork_cmake_dir})
# The version's first number is the soname's: 5.x builds are interchangeable for their users.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/generated/VorkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/VorkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/generated/VorkConfigVersion.cmake
  DESTINATION ${vork_cmake_dir} COMPONENT Development)

# pkg-config: relative to the prefix the .pc file lives in, so the tree may be moved.
file(RELATIVE_PATH vork_pc_to_prefix
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" vork_pc_to_prefix "${vork_pc_to_prefix}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(vork_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(vork_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(vork_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(vork_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(vork_pc_dl_libs " -lstdc++ -lm")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND vork_pc_dl_libs " -l${lib}")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/vork.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/vork.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/vork.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
