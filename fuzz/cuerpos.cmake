# Arbitrary bytes through the frame's receiving and split and every body reading.
add_executable(fuzz_cuerpos ${CMAKE_CURRENT_LIST_DIR}/cuerpos.cpp)
talmira_opciones(fuzz_cuerpos)
target_link_libraries(fuzz_cuerpos PRIVATE talmira_modelo talmira_trama)
target_link_options(fuzz_cuerpos PRIVATE -fsanitize=fuzzer)
