talmira_prueba(prueba_mensajes FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_lista.cpp LIBS talmira_mensajes)
