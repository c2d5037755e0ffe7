talmira_prueba(prueba_importe FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_importe.cpp
               LIBS talmira_importe)
