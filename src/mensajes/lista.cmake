# The message list: any thread adds, the drawing reads it.
add_library(talmira_mensajes STATIC ${CMAKE_CURRENT_LIST_DIR}/mensajes.cpp)
talmira_opciones(talmira_mensajes)
target_link_libraries(talmira_mensajes PUBLIC talmira_comun)
