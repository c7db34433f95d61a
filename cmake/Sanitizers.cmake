# Optional instrumented builds; each belongs in a build folder of its own.
#   SCRIVLET_SANITIZE=address  AddressSanitizer and UndefinedBehaviorSanitizer
#   SCRIVLET_SANITIZE=thread   ThreadSanitizer
#   SCRIVLET_FUZZ=ON           libFuzzer targets with ASan and UBSan (clang)

set(SCRIVLET_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address or thread")
set_property(CACHE SCRIVLET_SANITIZE PROPERTY STRINGS "" address thread)
option(SCRIVLET_FUZZ "Build the fuzz targets for libFuzzer (needs clang)" OFF)

set(scrivlet_sanitizer_flags "")
if(SCRIVLET_SANITIZE STREQUAL "address")
  set(scrivlet_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(SCRIVLET_SANITIZE STREQUAL "thread")
  set(scrivlet_sanitizer_flags -fsanitize=thread)
elseif(NOT SCRIVLET_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SCRIVLET_SANITIZE must be address or thread, not '${SCRIVLET_SANITIZE}'")
endif()

if(SCRIVLET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SCRIVLET_FUZZ needs clang (CXX=clang++)")
  endif()
  if(SCRIVLET_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "SCRIVLET_FUZZ runs with ASan and UBSan, not TSan")
  endif()
  set(scrivlet_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  # Coverage for every library; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(scrivlet_sanitizer_flags)
  add_compile_options(${scrivlet_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${scrivlet_sanitizer_flags})
endif()
