# The 64-bit tree (preset win64): the 64-bit Norvane.dll and its Pellmark.dll,
# a 64-bit norvenc, and their tests and benchmark, run in a 64-bit (WoW64)
# prefix of this tree. Its binaries go to the x64 folder of the 32-bit tree's
# bin, as in the package: the 64-bit DLL finds the helper and the 32-bit
# DLLs one folder up. Build the 32-bit tree first.
set(NORV_BRIDGE_TREE ON)
set(NORV_X86_OUT ${PROJECT_SOURCE_DIR}/build/win/bin CACHE PATH
    "bin folder of the 32-bit tree: the helper, the 32-bit DLLs and the stand-in filter")
set(NORV_OUT ${NORV_X86_OUT}/x64)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${NORV_OUT})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${NORV_OUT})

include(cmake/windows.cmake)

add_subdirectory(common)
add_subdirectory(common/recording)
add_subdirectory(contracts)
add_subdirectory(src)
add_subdirectory(modules/pellmark)
add_subdirectory(bridge)
add_subdirectory(tools/common)
add_subdirectory(tools/mp4)
add_subdirectory(tools/norvenc)
add_subdirectory(tests/support)
add_subdirectory(tests/session)
add_subdirectory(tests/reliability)
add_subdirectory(tests/replay)
add_subdirectory(tests/bridge)
add_subdirectory(tests/package)
add_subdirectory(bench)

include(cmake/version.cmake)

# The prefix: created once, the 32-bit stand-in filter registered by the
# 32-bit regsvr32 (the 32-bit view of the registry, where the helper's
# library looks for it).
set(norv_stand_in ${NORV_X86_OUT}/NorvaneSoftEncoder.dll)
set(norv_prefix_stamp ${CMAKE_BINARY_DIR}/wineprefix.stamp)
add_custom_command(OUTPUT ${norv_prefix_stamp}
  COMMAND ${CMAKE_COMMAND} -E env "NORV_REGSVR32=C:\\windows\\syswow64\\regsvr32.exe"
          sh ${CMAKE_SOURCE_DIR}/cmake/prepare-prefix.sh ${NORV_WINE_RUN} ${NORV_WINEPREFIX} ${norv_stand_in}
  COMMAND ${CMAKE_COMMAND} -E touch ${norv_prefix_stamp}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/prepare-prefix.sh ${norv_stand_in}
  COMMENT "Preparing the 64-bit Wine prefix"
  VERBATIM)
add_custom_target(norv_prefix ALL DEPENDS ${norv_prefix_stamp})
add_dependencies(norv_prefix_ready norv_prefix)

# As in the 32-bit tree: the server and the desktop start before any test.
file(WRITE ${CMAKE_BINARY_DIR}/start-wineserver.cmake
"execute_process(COMMAND sh -c \"WINEPREFIX='${NORV_WINEPREFIX}' wineserver -p </dev/null >/dev/null 2>&1; '${NORV_WINE_RUN}' '${NORV_OUT}/norv_desktop_start.exe' </dev/null >/dev/null 2>&1\")\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/start-wineserver.cmake)
