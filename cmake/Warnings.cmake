# The project's warnings as a target of their own: VQWarnings carries them, and
# vq_apply_warnings(<folder>) links it to every target built in that folder and the folders below
# it. The root calls it once after adding every folder, so nobody's CMakeLists.txt has to. Code
# brought in from outside keeps its own flags: imported targets are not walked, nor folders
# whose sources lie outside this source tree (FetchContent's _deps) or in a third_party folder.
add_library(VQWarnings INTERFACE)
target_compile_options(VQWarnings INTERFACE -Wall -Wextra -Werror -Wformat=2)
# GCC 12 warns of an overlapping memcpy inside std::string's assignment from a C string when it
# inlines it at -O3 (its bug 105329, fixed in 13): a false alarm that stops the release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(VQWarnings INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()
# Clang checks the lock rules written with the marks of vq/locks.h (VQ_GUARDED_BY,
# VQ_REQUIRES, ...) in every build it makes: the fuzz build (scripts/fuzz.sh) is one.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(VQWarnings INTERFACE -Wthread-safety)
endif()

function(vq_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      # The property, not target_link_libraries: that would clash with a folder that links the
      # target in the keyword-less form. The options stay private to the target.
      set_property(TARGET ${t} APPEND PROPERTY LINK_LIBRARIES VQWarnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${sub})
    if(NOT relative MATCHES "^\\.\\./" AND NOT relative MATCHES "(^|/)third_party(/|$)")
      vq_apply_warnings(${sub})
    endif()
  endforeach()
endfunction()
