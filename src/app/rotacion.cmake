# Picture rotation: the folder beside the executable, the texture cache and the
# timed walk over the current set. No GUI toolkit here: it draws through the
# LienzoImagenes that the window hands it.
add_library(talmira_rotacion STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rotacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/carpeta_imagenes.cpp)
talmira_opciones(talmira_rotacion)
target_link_libraries(talmira_rotacion PUBLIC talmira_estado talmira_decodificacion)
