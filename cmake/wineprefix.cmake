# Prepares the build's Wine prefix: created once, null graphics driver, and the
# COM servers of this build registered. Re-run when a registered DLL changes.
get_property(norv_reg_targets GLOBAL PROPERTY NORV_REGISTERED_DLLS)
set(norv_reg_files)
foreach(t IN LISTS norv_reg_targets)
  list(APPEND norv_reg_files $<TARGET_FILE:${t}>)
endforeach()
set(norv_prefix_stamp ${CMAKE_BINARY_DIR}/wineprefix.stamp)
add_custom_command(OUTPUT ${norv_prefix_stamp}
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/prepare-prefix.sh ${NORV_WINE_RUN} ${NORV_WINEPREFIX} ${norv_reg_files}
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/prepare-prefix.sh ${NORV_ISOLATED_WINE_RUN} ${NORV_ISOLATED_WINEPREFIX} ${norv_reg_files}
  COMMAND ${CMAKE_COMMAND} -E touch ${norv_prefix_stamp}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/prepare-prefix.sh ${norv_reg_targets}
  COMMENT "Preparing the Wine prefix"
  VERBATIM)
add_custom_target(norv_prefix ALL DEPENDS ${norv_prefix_stamp})
add_dependencies(norv_prefix_ready norv_prefix)

# Start each prefix's server away from CTest's pipes before any test runs, and
# keep it until `./run test` ends it: a server that lingered out between two
# tests would be restarted by the next one, whose output pipe Wine's helper
# processes then inherit, so CTest would wait for them until the time-out.
file(WRITE ${CMAKE_BINARY_DIR}/start-wineserver.cmake "")
foreach(pair "${NORV_WINEPREFIX};${NORV_WINE_RUN}" "${NORV_ISOLATED_WINEPREFIX};${NORV_ISOLATED_WINE_RUN}")
  list(GET pair 0 prefix)
  list(GET pair 1 run_script)
  file(APPEND ${CMAKE_BINARY_DIR}/start-wineserver.cmake
"execute_process(COMMAND sh -c \"WINEPREFIX='${prefix}' wineserver -p </dev/null >/dev/null 2>&1; '${run_script}' '${NORV_OUT}/norv_desktop_start.exe' </dev/null >/dev/null 2>&1\")\n")
endforeach()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/start-wineserver.cmake)
