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

