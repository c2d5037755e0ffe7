# Amount texts of the bill view: no GUI needed.
add_library(talmira_importe STATIC ${CMAKE_CURRENT_LIST_DIR}/importe.cpp)
talmira_opciones(talmira_importe)
target_link_libraries(talmira_importe PUBLIC talmira_decimal)
