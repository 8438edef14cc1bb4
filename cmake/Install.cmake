# `cmake --install <build> --prefix <dir>` lays out a tree that runs from wherever it lies:
#   <dir>/bin/     the programs (products and stand-ins)
#   <dir>/lib/     the shared libraries they load
#   <dir>/share/vqforecourt/   the sample station, the sample pen drive and the READMEs
# Programs find their libraries through the run path $ORIGIN/../lib, libraries each other through
# $ORIGIN. The build tree has the same layout (bin/, lib/), so these targets are built with their
# installed run path (BUILD_WITH_INSTALL_RPATH) and installed as built: no run path is rewritten
# at install time, and none carries the empty entry (the current folder) that CMake adds to a
# build run path it means to rewrite. Tests, test helpers, benchmarks and fuzz targets are not
# installed. Each target is installed when it exists, so folders can arrive in any order.
set(vq_installed_programs VQExtract vqserver VQZip vqhost vqboard vqusbdriver vqleddriver vq2serial
                          VQSetupCheck VQIniDiff)
set(vq_installed_libraries VQPlatform VQClient VQSetTCPIP VQLog)

foreach(t ${vq_installed_programs})
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib" BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${t} RUNTIME DESTINATION bin COMPONENT Runtime)
  endif()
endforeach()
foreach(t ${vq_installed_libraries})
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${t} LIBRARY DESTINATION lib COMPONENT Runtime)
  endif()
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/sim/server/stations)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim/server/stations/ DESTINATION share/vqforecourt/stations
          COMPONENT Runtime)
endif()
# README.md of the tree is written for the installed layout; the project's own README, which
# speaks of a source checkout, goes beside it as README-source.md.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/README.installed.md DESTINATION share/vqforecourt
        RENAME README.md COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/vqforecourt RENAME README-source.md
        COMPONENT Runtime)
if(EXISTS ${CMAKE_SOURCE_DIR}/sim/board/samples/pen-drive)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim/board/samples/pen-drive
          DESTINATION share/vqforecourt/samples COMPONENT Runtime)
endif()
file(GLOB vq_stand_in_readmes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/*/README.md)
foreach(readme ${vq_stand_in_readmes})
  get_filename_component(folder ${readme} DIRECTORY)
  get_filename_component(name ${folder} NAME)
  install(FILES ${readme} DESTINATION share/vqforecourt/sim RENAME ${name}.md COMPONENT Runtime)
endforeach()
