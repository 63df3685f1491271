# What `cmake --install` (and `make install PREFIX=...`) puts under the prefix:
#   bin/                      the programs, and rknn-sweep, rknn-collect, rknn-plot
#   lib/rknn-workbench/       the scripts' Python modules
#   lib/, include/rknn_workbench/, lib/cmake/rknn_workbench/
#                             the libraries, their headers and the CMake package (rknn:: targets)
#   share/doc/rknn-workbench/ README.md and LICENSE; share/rknn-workbench/version.txt
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(rknn_programs rknn_query rknn_query_plain rtree_gen rknn_datagen rknn_verify rknn_draw
    rknn_list rknn_precompute)
foreach(program IN LISTS rknn_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

get_property(rknn_exported GLOBAL PROPERTY RKNN_EXPORTED_LIBRARIES)
install(TARGETS ${rknn_exported} rknn_version EXPORT rknn_workbenchTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY common geometry index run algorithms driver tools
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rknn_workbench FILES_MATCHING PATTERN "*.h")
install(EXPORT rknn_workbenchTargets NAMESPACE rknn::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rknn_workbench)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rknn_workbenchConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/rknn_workbenchConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rknn_workbench)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rknn_workbenchConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rknn_workbenchConfig.cmake
              ${PROJECT_BINARY_DIR}/rknn_workbenchConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rknn_workbench)

install(PROGRAMS scripts/rknn-sweep scripts/rknn-collect scripts/rknn-plot
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES scripts/rknn_workbench.py scripts/rknn_plots.py
        DESTINATION lib/rknn-workbench)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rknn-workbench)
install(FILES ${PROJECT_BINARY_DIR}/generated/version.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rknn-workbench)
