# The drawing of the message list, on the GUI thread.
add_library(talmira_dibujo_mensajes STATIC ${CMAKE_CURRENT_LIST_DIR}/dibujo.cpp)
talmira_opciones(talmira_dibujo_mensajes)
target_link_libraries(talmira_dibujo_mensajes PUBLIC talmira_mensajes talmira_gui)
