# Shared state (application object, CONTEXTO, picture timer) and the till
# service (listener and connection threads).
add_library(talmira_estado STATIC
  ${CMAKE_CURRENT_LIST_DIR}/aplicacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contexto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporizador.cpp)
talmira_opciones(talmira_estado)
target_link_libraries(talmira_estado PUBLIC talmira_comun talmira_mensajes)

add_library(talmira_servicio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/conexion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/servidor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registro_conexiones.cpp)
talmira_opciones(talmira_servicio)
target_link_libraries(talmira_servicio PUBLIC talmira_estado talmira_ouroboros talmira_red
                                              talmira_modelo Threads::Threads)
