# vq_confine_exports(<target> <version script>): the shared library <target> exports exactly
# the names its version script makes global; every other name, its own or one that a static
# library brought in, is local, so its calls bind to its own code and another library's
# symbols of the same name can neither take their place nor be taken over by them.
# --exclude-libs,ALL hides what the static libraries define even where a script would let a
# pattern through.
function(vq_confine_exports target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}"
                                        "LINKER:--exclude-libs,ALL")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
