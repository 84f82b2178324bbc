# The Windows build: mingw-w64 i686, static runtime, tests run under Wine.

# Every shipped binary carries a version resource (cmake/version.cmake).
enable_language(RC)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
add_link_options(-static -Wl,--enable-stdcall-fixup)

# The bridge tree's 64-bit programs need a 64-bit (WoW64) prefix.
if(NORV_BRIDGE_TREE)
  set(NORV_WINEARCH win64)
else()
  set(NORV_WINEARCH win32)
endif()

# Two prefixes: the shared one, and an isolated one for the tests that change
# machine-wide state (class registrations, the driver key) while they run.
set(NORV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(NORV_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
set(NORV_ISOLATED_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix-isolated)
set(NORV_ISOLATED_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run-isolated)
foreach(pair "${NORV_WINEPREFIX};${NORV_WINE_RUN}" "${NORV_ISOLATED_WINEPREFIX};${NORV_ISOLATED_WINE_RUN}")
  list(GET pair 0 NORV_PREFIX_FOR_RUN)
  list(GET pair 1 run_script)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${run_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(NORV_TEST_RUN ${CMAKE_BINARY_DIR}/wine-test-run)
set(NORV_ISOLATED_TEST_RUN ${CMAKE_BINARY_DIR}/wine-test-run-isolated)
foreach(pair "${NORV_WINE_RUN};${NORV_TEST_RUN}" "${NORV_ISOLATED_WINE_RUN};${NORV_ISOLATED_TEST_RUN}")
  list(GET pair 0 NORV_RUN_FOR_TESTS)
  list(GET pair 1 run_script)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-test-run.in ${run_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR ${NORV_TEST_RUN})

# GoogleTest from Debian's sources, built with the cross toolchain.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${NORV_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# A DLL with its .def file; no "lib" prefix.
function(norv_add_dll name def)
  add_library(${name} SHARED ${ARGN} ${def})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
endfunction()

# A GoogleTest program run under Wine. Tests share the prefix, so each runs in
# its own working directory below the build tree (norv.cfg, norv.log).
# ISOLATED: the program changes machine-wide state (class registrations, the
# driver key); it runs in the isolated prefix, one such test at a time.
function(norv_add_wine_test name)
  cmake_parse_arguments(T "ISOLATED" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test includes its own helpers from the tree's root.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest norv_test_main norv_test_support ${T_LIBS})
  set(wd ${CMAKE_BINARY_DIR}/testrun/${name})
  file(MAKE_DIRECTORY ${wd})
  set(extra)
  if(T_ISOLATED)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${NORV_ISOLATED_TEST_RUN})
    set(extra RESOURCE_LOCK isolated_prefix)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${wd}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${extra} ${T_PROPERTIES})
  add_dependencies(${name} norv_prefix_ready)
endfunction()

# A DLL that stays loaded once loaded, whatever FreeLibrary calls follow
# (see common/module_pin.cpp).
function(norv_pin_dll target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/common/module_pin.cpp)
endfunction()

# DLLs that the prefix registers with regsvr32 (see wineprefix.cmake).
define_property(GLOBAL PROPERTY NORV_REGISTERED_DLLS BRIEF_DOCS "x" FULL_DOCS "x")
function(norv_register_in_prefix target)
  set_property(GLOBAL APPEND PROPERTY NORV_REGISTERED_DLLS ${target})
endfunction()

add_custom_target(norv_prefix_ready)
