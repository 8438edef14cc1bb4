# VQ_SANITIZE selects the sanitizer build for everything compiled here: "" (none), "address"
# (AddressSanitizer with UndefinedBehaviorSanitizer) or "thread" (ThreadSanitizer). Any other
# value stops the configuration, so a misspelt option never gives an unchecked build.
set(vq_sanitizers "" address thread)
if(NOT VQ_SANITIZE IN_LIST vq_sanitizers)
  message(FATAL_ERROR "VQ_SANITIZE=\"${VQ_SANITIZE}\" is not one of: \"\" (none), address, thread")
endif()

if(VQ_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VQ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
