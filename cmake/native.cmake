# The native build: the pure cores with GoogleTest, sanitizers and libFuzzer.
option(NORV_SANITIZE "Build with AddressSanitizer and UBSan" ON)
option(NORV_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(NORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NORV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${NORV_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

function(norv_add_native_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test includes its own helpers from the tree's root.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# A libFuzzer target, also run for a short fixed-seed stretch as a test.
function(norv_add_fuzzer name)
  cmake_parse_arguments(T "" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT NORV_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  if(NOT T_RUNS)
    set(T_RUNS 20000)
  endif()
  add_test(NAME ${name}.fixed_seed COMMAND ${name} -seed=1 -runs=${T_RUNS})
endfunction()
