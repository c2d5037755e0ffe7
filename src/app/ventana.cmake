# The window: the per-frame update, start-up and the executable build/talmira.
add_library(talmira_ventana STATIC
  ${CMAKE_CURRENT_LIST_DIR}/actualizar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arranque.cpp)
talmira_opciones(talmira_ventana)
target_compile_definitions(talmira_ventana PRIVATE TALMIRA_VERSION="${PROJECT_VERSION}")
target_link_libraries(talmira_ventana PUBLIC talmira_vista talmira_dibujo_mensajes talmira_gui
                                             talmira_servicio talmira_estado Threads::Threads)

add_executable(talmira ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
talmira_opciones(talmira)
target_link_libraries(talmira PRIVATE talmira_ventana)
set_target_properties(talmira PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
