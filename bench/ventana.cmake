# One frame of the display without the GPU (empty, 50 and 1000 lines), and
# with --cpu-ociosa the idle CPU of the real window under Xvfb; with --texto
# its frames, seen through the X server's damage reports.
if(TALMIRA_GUI)
  add_executable(bench_ventana ventana.cpp)
  talmira_opciones(bench_ventana)
  target_compile_definitions(bench_ventana PRIVATE TALMIRA_DIR_BUILD="${PROJECT_BINARY_DIR}")
  pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage x11)
  target_link_libraries(bench_ventana PRIVATE talmira_ventana benchmark::benchmark PkgConfig::XDAMAGE)
  add_dependencies(bench_ventana talmira)
endif()
