# The bill view: its lines, its totals and the central panel that lays them
# out beside the pictures.
add_library(talmira_vista STATIC
  ${CMAKE_CURRENT_LIST_DIR}/partida.cpp
  ${CMAKE_CURRENT_LIST_DIR}/totales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cuenta.cpp)
talmira_opciones(talmira_vista)
target_link_libraries(talmira_vista PUBLIC talmira_importe talmira_gui talmira_estado
  talmira_rotacion)
