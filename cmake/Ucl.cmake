# UCL (NRV2E compression): the installed library natively; for Windows, compiled from the
# sources of Debian's ucl package, fetched into the build tree by scripts/fetch-ucl.sh.
if(TARGET ucl)
  return()
endif()
if(WIN32)
  set(TARVIX_UCL_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build/deps/ucl" CACHE PATH "Sources of the ucl package")
  if(NOT EXISTS "${TARVIX_UCL_SOURCE_DIR}/src/n2e_99.c")
    message(FATAL_ERROR "UCL sources not found in ${TARVIX_UCL_SOURCE_DIR}; run scripts/fetch-ucl.sh")
  endif()
  set(s "${TARVIX_UCL_SOURCE_DIR}/src")
  add_library(ucl STATIC ${s}/alloc.c ${s}/n2e_99.c ${s}/n2e_d.c ${s}/n2e_ds.c ${s}/ucl_crc.c
                         ${s}/ucl_init.c ${s}/ucl_ptr.c ${s}/ucl_str.c ${s}/ucl_util.c)
  target_include_directories(ucl SYSTEM PUBLIC "${TARVIX_UCL_SOURCE_DIR}/include" PRIVATE "${s}" "${TARVIX_UCL_SOURCE_DIR}")
  target_compile_options(ucl PRIVATE -w)
else()
  find_path(UCL_INCLUDE_DIR ucl/ucl.h REQUIRED)
  find_library(UCL_LIBRARY ucl REQUIRED)
  add_library(ucl UNKNOWN IMPORTED)
  set_target_properties(ucl PROPERTIES IMPORTED_LOCATION "${UCL_LIBRARY}"
                                       INTERFACE_INCLUDE_DIRECTORIES "${UCL_INCLUDE_DIR}")
endif()
