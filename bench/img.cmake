# Picture loading (JPEG, PNG, WebP at 1920x1080) and the first rotation step
# over ten pictures; the fixtures are written at start with the libraries.
if(TALMIRA_IMG)
  pkg_check_modules(BENCH_IMG REQUIRED IMPORTED_TARGET OpenImageIO libwebp)
  add_executable(bench_img ${CMAKE_CURRENT_LIST_DIR}/img.cpp)
  talmira_opciones(bench_img)
  target_link_libraries(bench_img PRIVATE talmira_rotacion talmira_img PkgConfig::BENCH_IMG benchmark::benchmark)
endif()
if(TARGET bench_img)
  target_compile_definitions(bench_img PRIVATE TALMIRA_DIR_BUILD="${PROJECT_BINARY_DIR}")
  add_dependencies(bench_img talmira_decodificador)
endif()
