# One version for every shipped binary: the project's, written into each
# binary's version resource (so Windows shows it) and into version.txt for
# the package.
set(norv_shipped
  "Norvane|Norvane H.264 encoder bridge"
  "Pellmark|Norvane logging module"
  "Framewell|Norvane push-source filter"
  "NorvaneSoftEncoder|Norvane software H.264 encoder filter"
  "norvbridge32|Norvane 32-bit helper for 64-bit hosts"
  "norvenc|Norvane command-line encoder"
  "norvdiag|Norvane encoder filter diagnosis")

string(REPLACE "." "," NORV_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
foreach(entry IN LISTS norv_shipped)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 NORV_FILE_DESCRIPTION)
  # The 64-bit tree builds only some of them.
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(NORV_FILE_TYPE VFT_APP)
    set(NORV_FILE_NAME ${target}.exe)
  else()
    set(NORV_FILE_TYPE VFT_DLL)
    set(NORV_FILE_NAME ${target}.dll)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endforeach()

file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${PROJECT_VERSION}\n")
