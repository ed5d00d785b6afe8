# Project-wide compiler settings, applied to every target through this interface library.
add_library(norvale_settings INTERFACE)
if(MSVC)
  target_compile_options(norvale_settings INTERFACE /W4 /utf-8 $<$<BOOL:${NORVALE_WERROR}>:/WX>)
else()
  target_compile_options(norvale_settings INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${NORVALE_WERROR}>:-Werror>)
  # GCC 12 at -O3 reports std::string concatenation inside libstdc++ as overlapping (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(norvale_settings INTERFACE -Wno-restrict)
  endif()
endif()

if(NORVALE_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "NORVALE_SANITIZE is for GCC and Clang")
  endif()
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(norvale_settings INTERFACE ${_san})
  target_link_options(norvale_settings INTERFACE ${_san})
endif()
