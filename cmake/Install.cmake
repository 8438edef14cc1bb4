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
# The platform library is installed as built without its fault seam (VQPlatformShipped, the
# same library under the same name, platform/CMakeLists.txt): installed programs ignore
# VQ_FAULTS.
set(vq_installed_libraries VQPlatformShipped VQClient VQSetTCPIP VQLog)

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

# The backup of whole fleets, on the schedulers people have: the script vqextract-backup beside
# the programs it runs, the systemd template unit and timer in lib/systemd/system (the
# service's ExecStart names the script by the prefix the tree is installed under, so the unit
# is written at install time; each prefix gets its own copy in the build folder, since two
# installs may run at once), and the Ansible playbook with an example inventory.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/deploy/bin/vqextract-backup DESTINATION bin COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/systemd/vqextract-backup@.timer
        DESTINATION lib/systemd/system COMPONENT Runtime)
install(CODE "
  get_filename_component(VQ_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  string(MD5 vq_unit_tag \"\$ENV{DESTDIR}|\${VQ_PREFIX}\")
  set(vq_unit \"${CMAKE_BINARY_DIR}/deploy/\${vq_unit_tag}/vqextract-backup@.service\")
  configure_file(\"${CMAKE_SOURCE_DIR}/deploy/systemd/vqextract-backup@.service.in\" \"\${vq_unit}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE FILES \"\${vq_unit}\")
" COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/ansible/backup.yml ${CMAKE_SOURCE_DIR}/deploy/ansible/stations.ini
        DESTINATION share/vqforecourt/ansible COMPONENT Runtime)
