if(TALMIRA_GUI)
  talmira_prueba(prueba_dibujo_mensajes FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_dibujo.cpp
                 LIBS talmira_ventana)
endif()
