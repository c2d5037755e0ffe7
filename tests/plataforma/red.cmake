talmira_prueba(prueba_red FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_red.cpp LIBS talmira_red)
