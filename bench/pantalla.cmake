# From the till's "Ok" to the pixels of the real display under Xvfb (XGetImage).
if(TALMIRA_GUI)
  find_package(X11 REQUIRED)
  add_executable(bench_pantalla pantalla.cpp)
  talmira_opciones(bench_pantalla)
  target_compile_definitions(bench_pantalla PRIVATE TALMIRA_DIR_BUILD="${PROJECT_BINARY_DIR}")
  target_link_libraries(bench_pantalla PRIVATE X11::X11)
  add_dependencies(bench_pantalla talmira talmira_decodificador)
endif()
