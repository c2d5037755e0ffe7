# Picture rotation and the picture folder. Its last case runs a "protector"
# thread beside the frames, so the binary runs under ThreadSanitizer too.
talmira_prueba(prueba_rotacion FUENTES ${CMAKE_CURRENT_LIST_DIR}/prueba_rotacion.cpp LIBS talmira_rotacion
               ETIQUETA "unidad;concurrencia")
# Its pictures decode in the decoder processes, the faulty test one included.
add_dependencies(prueba_rotacion talmira_decodificador talmira_decodificador_prueba)
