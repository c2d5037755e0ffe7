# Shared state, the picture timer and the till service.
talmira_prueba(prueba_estado FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_estado.cpp LIBS talmira_estado)
talmira_prueba(prueba_servicio FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_servicio.cpp
               LIBS talmira_servicio)
talmira_prueba(prueba_servicio_concurrencia FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_servicio_concurrencia.cpp
               LIBS talmira_servicio ETIQUETA "unidad;concurrencia")
talmira_prueba(prueba_conexion FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_conexion.cpp LIBS talmira_servicio)
talmira_prueba(prueba_conexion_carga FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_conexion_carga.cpp
               LIBS talmira_servicio ETIQUETA carga)
