# Reading bill bodies as an InfCuenta, beside RapidJSON building its DOM.
find_path(RAPIDJSON_INCLUDE rapidjson/document.h)
add_executable(bench_json json.cpp)
talmira_opciones(bench_json)
target_include_directories(bench_json SYSTEM PRIVATE ${RAPIDJSON_INCLUDE})
target_link_libraries(bench_json PRIVATE talmira_modelo benchmark::benchmark)
# RapidJSON is built from its headers here: the same optimiser as our reader, for a fair match.
target_compile_options(bench_json PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
