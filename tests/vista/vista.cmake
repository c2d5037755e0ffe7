if(TALMIRA_GUI)
  talmira_prueba(prueba_vista
    FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_partida.cpp
            ${CMAKE_CURRENT_LIST_DIR}/prueba_totales.cpp
            ${CMAKE_CURRENT_LIST_DIR}/prueba_cuenta.cpp
    LIBS talmira_ventana)
endif()
