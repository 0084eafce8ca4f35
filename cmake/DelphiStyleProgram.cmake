# tarvix_add_delphi_style_program(NAME [WINDOWS] [DLL] SOURCES ... [LIBS ...])
# Builds a test program from C sources named like Delphi units, and writes beside it a
# detailed MAP file in the Delphi linker's format (tools/mapgen/delphi_map.py), generated
# from the linker's map, the symbols and the DWARF lines; the program is then stripped of
# its DWARF, so that the MAP is its only debug information, as for a Delphi build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(tarvix_add_delphi_style_program NAME)
  cmake_parse_arguments(P "WINDOWS;DLL" "" "SOURCES;LIBS" ${ARGN})
  if(P_DLL)
    add_library(${NAME} SHARED ${P_SOURCES})
    set_target_properties(${NAME} PROPERTIES PREFIX "")
  elseif(P_WINDOWS)
    add_executable(${NAME} WIN32 ${P_SOURCES})
  else()
    add_executable(${NAME} ${P_SOURCES})
  endif()
  target_link_libraries(${NAME} PRIVATE ${P_LIBS})
  # Small distinct procedures with frames, so that every sample has a clear owner.
  target_compile_options(${NAME} PRIVATE -g -O1 -fno-inline -fno-omit-frame-pointer)
  set(ldmap "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.ldmap")
  target_link_options(${NAME} PRIVATE "-Wl,-Map=${ldmap}")
  add_custom_command(TARGET ${NAME} POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/mapgen/delphi_map.py"
            --exe "$<TARGET_FILE:${NAME}>" --ldmap "${ldmap}"
            --output "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.map"
            --objdump "${CMAKE_OBJDUMP}" --nm "${CMAKE_NM}"
    COMMAND "${CMAKE_OBJCOPY}" --strip-debug "$<TARGET_FILE:${NAME}>"
    BYPRODUCTS "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.map"
    VERBATIM)
endfunction()
