# CLI11 (options) and nlohmann/json (reports), both header-only Debian packages, as the targets
# norvale_cli11 and norvale_json.
add_library(norvale_cli11 INTERFACE)
add_library(norvale_json INTERFACE)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The mingw compiler does not search the build machine's /usr/include, and putting it first would
  # hide mingw's own C headers; -idirafter searches it last, for these two libraries only.
  find_path(NORVALE_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_path(NORVALE_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  target_compile_options(norvale_cli11 INTERFACE "SHELL:-idirafter ${NORVALE_CLI11_INCLUDE}")
  target_compile_options(norvale_json INTERFACE "SHELL:-idirafter ${NORVALE_JSON_INCLUDE}")
else()
  find_package(CLI11 2.1 CONFIG REQUIRED)
  find_package(nlohmann_json 3.10 CONFIG REQUIRED)
  target_link_libraries(norvale_cli11 INTERFACE CLI11::CLI11)
  target_link_libraries(norvale_json INTERFACE nlohmann_json::nlohmann_json)
endif()
