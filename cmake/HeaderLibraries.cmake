# CLI11 (options), nlohmann/json (reports) and stb (PNG pictures), header-only Debian packages, as
# the targets norvale_cli11, norvale_json and norvale_stb.
add_library(norvale_cli11 INTERFACE)
add_library(norvale_json INTERFACE)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The mingw compiler does not search the build machine's /usr/include, and must not: even last in
  # the search, glibc's headers there would be found by libstdc++'s __has_include checks. Each
  # library gets a folder of its own in the build tree that links to just its headers.
  find_path(NORVALE_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_path(NORVALE_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_headers})
  file(CREATE_LINK ${NORVALE_CLI11_INCLUDE}/CLI ${_headers}/CLI SYMBOLIC)
  file(CREATE_LINK ${NORVALE_JSON_INCLUDE}/nlohmann ${_headers}/nlohmann SYMBOLIC)
  target_include_directories(norvale_cli11 SYSTEM INTERFACE ${_headers})
  target_include_directories(norvale_json SYSTEM INTERFACE ${_headers})
else()
  find_package(CLI11 2.1 CONFIG REQUIRED)
  find_package(nlohmann_json 3.10 CONFIG REQUIRED)
  target_link_libraries(norvale_cli11 INTERFACE CLI11::CLI11)
  target_link_libraries(norvale_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# stb's folder holds its headers alone, so even the mingw compiler may search it as it is.
find_path(NORVALE_STB_INCLUDE stb_image_write.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
add_library(norvale_stb INTERFACE)
target_include_directories(norvale_stb SYSTEM INTERFACE ${NORVALE_STB_INCLUDE})
