# TCP sockets: the only file with the operating system's socket calls; the
# process limits and allocator settings beside them.
add_library(talmira_red STATIC ${CMAKE_CURRENT_LIST_DIR}/red.cpp ${CMAKE_CURRENT_LIST_DIR}/sistema.cpp)
talmira_opciones(talmira_red)
target_link_libraries(talmira_red PUBLIC talmira_comun)
