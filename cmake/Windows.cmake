# Settings for the Windows edition, cross-built with mingw-w64.
if(NOT WIN32)
  return()
endif()

# Test programs run under wine in a prefix of their own inside the build folder (see wine-run.sh.in).
if(CMAKE_HOST_UNIX AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  set(NORVALE_WINE "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(NORVALE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()


# Hardening as Debian's own builds have it: stack canaries and checked string and memory calls.
# `-static` (from the toolchain file) takes libssp's archive, so no libssp DLL goes beside the exe.
if(MINGW)
  # For the compilers only: windres takes neither.
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
  add_compile_definitions($<$<COMPILE_LANGUAGE:C,CXX>:_FORTIFY_SOURCE=2>)
  add_link_options(-fstack-protector-strong)
  # A 32-bit exe may then use up to 4 GiB of address space on 64-bit Windows instead of 2 GiB.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_link_options(-Wl,--large-address-aware)
  endif()
endif()
