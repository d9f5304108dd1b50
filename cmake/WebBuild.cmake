# The browser build (emcmake, `cmake --preset web`): the game alone, compiled for
# WebAssembly. The third-party libraries are built for it once by scripts/build-web-deps
# into a cache folder outside the tree, and found there as the desktop finds the system's.
set(SLIMEFARM_WEB_CACHE "$ENV{SLIMEFARM_WEB_CACHE}" CACHE PATH
    "Where the browser build's third-party sources and libraries are kept")
if(NOT SLIMEFARM_WEB_CACHE)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(SLIMEFARM_WEB_CACHE "$ENV{XDG_CACHE_HOME}/slimefarm/web")
  else()
    set(SLIMEFARM_WEB_CACHE "$ENV{HOME}/.cache/slimefarm/web")
  endif()
endif()
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-web-deps ${SLIMEFARM_WEB_CACHE}
                OUTPUT_VARIABLE SLIMEFARM_WEB_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0 OR NOT EXISTS "${SLIMEFARM_WEB_PREFIX}/.complete")
  message(FATAL_ERROR "the browser's libraries could not be built (scripts/build-web-deps)")
endif()
message(STATUS "Browser libraries: ${SLIMEFARM_WEB_PREFIX}")
# A new set of libraries (a new compiler or library version) lives in a new folder: what the
# searches found in the one before is forgotten, so the build takes none of its files.
if(DEFINED CACHE{SLIMEFARM_WEB_PREFIX_USED} AND
   NOT "$CACHE{SLIMEFARM_WEB_PREFIX_USED}" STREQUAL "${SLIMEFARM_WEB_PREFIX}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(variable ${cached})
    get_property(value CACHE ${variable} PROPERTY VALUE)
    if(variable MATCHES "^__pkg_config_checked_" OR
       "${value}" MATCHES "^$CACHE{SLIMEFARM_WEB_PREFIX_USED}")
      unset(${variable} CACHE)
    endif()
  endforeach()
endif()
set(SLIMEFARM_WEB_PREFIX_USED "${SLIMEFARM_WEB_PREFIX}" CACHE INTERNAL "")

list(APPEND CMAKE_FIND_ROOT_PATH ${SLIMEFARM_WEB_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${SLIMEFARM_WEB_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} "${SLIMEFARM_WEB_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Only the game is built: the tracker, the load generator, the tests and the benchmarks
# are the desktop build's.
set(SLIMEFARM_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(SLIMEFARM_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# The header-only libraries, without their packages' CMake files, which would name the
# machine's /usr/include (and its C library) as an include folder.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${SLIMEFARM_WEB_PREFIX}/include)
add_library(glm::glm INTERFACE IMPORTED)
target_include_directories(glm::glm SYSTEM INTERFACE ${SLIMEFARM_WEB_PREFIX}/include)
set(nlohmann_json_FOUND TRUE)
set(glm_FOUND TRUE)

# emcc's JavaScript optimiser needs Debian's acorn, which a node from elsewhere does not
# find by itself.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
# The tree reports errors as results, but the libraries it uses may throw (a JSON parse of a
# stored record): without exceptions a throw would stop the page.
add_compile_options(-fwasm-exceptions -msimd128)
# Its compiler still finds the coroutine support under std::experimental (see Routine.h).
add_compile_options(-Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)
# Its C++ library converts only integers with std::to_chars and std::from_chars; the
# floating-point forms come from platform/web.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/platform/FloatCharConv.h")
