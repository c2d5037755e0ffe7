# Reply latency of the till service on loopback.
add_executable(bench_servicio servicio.cpp)
talmira_opciones(bench_servicio)
target_link_libraries(bench_servicio PRIVATE talmira_servicio benchmark::benchmark Threads::Threads)
