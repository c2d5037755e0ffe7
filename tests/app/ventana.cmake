if(TALMIRA_GUI)
  talmira_prueba(prueba_ventana FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_ventana.cpp
                 LIBS talmira_ventana)
endif()
