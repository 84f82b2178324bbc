# The Windows build: mingw-w64 i686, static runtime, tests run under Wine.

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
add_link_options(-static -Wl,--enable-stdcall-fixup)

set(NORV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(NORV_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${NORV_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NORV_WINE_RUN})

# GoogleTest from Debian's sources, built with the cross toolchain.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# A DLL with its .def file; no "lib" prefix.
function(norv_add_dll name def)
  add_library(${name} SHARED ${ARGN} ${def})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
endfunction()

# A GoogleTest program run under Wine. Tests share the prefix, so each runs in
# its own working directory below the build tree (norv.cfg, norv.log).
function(norv_add_wine_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main norv_test_support ${T_LIBS})
  set(wd ${CMAKE_BINARY_DIR}/testrun/${name})
  file(MAKE_DIRECTORY ${wd})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${wd}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  add_dependencies(${name} norv_prefix_ready)
endfunction()

# DLLs that the prefix registers with regsvr32 (see wineprefix.cmake).
define_property(GLOBAL PROPERTY NORV_REGISTERED_DLLS BRIEF_DOCS "x" FULL_DOCS "x")
function(norv_register_in_prefix target)
  set_property(GLOBAL APPEND PROPERTY NORV_REGISTERED_DLLS ${target})
endfunction()

add_custom_target(norv_prefix_ready)
