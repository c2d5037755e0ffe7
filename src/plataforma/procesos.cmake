# Child processes, packet sockets and shared memory for the picture decoders.
add_library(talmira_procesos STATIC ${CMAKE_CURRENT_LIST_DIR}/procesos.cpp)
talmira_opciones(talmira_procesos)
target_link_libraries(talmira_procesos PUBLIC talmira_comun)
