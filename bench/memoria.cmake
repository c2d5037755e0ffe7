# Resident memory and a till's latency under hostile loads (a plain program).
add_executable(bench_memoria memoria.cpp)
talmira_opciones(bench_memoria)
target_link_libraries(bench_memoria PRIVATE talmira_servicio)
