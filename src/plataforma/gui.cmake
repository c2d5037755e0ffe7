# The GUI layer over Dear ImGui, GLFW and OpenGL 3, with the fonts built into
# the program so that it runs where they are not installed.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(OpenGL REQUIRED)

set(TALMIRA_FUENTE_REGULAR /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
    CACHE FILEPATH "Proportional default face (fonts-noto-core)")
set(TALMIRA_FUENTE_NEGRITA /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
    CACHE FILEPATH "Bold face registered as Ubuntu-Bold (fonts-noto-core)")
set(TALMIRA_FUENTE_SIMBOLOS /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
    CACHE FILEPATH "Symbol fallback face (fonts-symbola)")

foreach(f ${TALMIRA_FUENTE_REGULAR} ${TALMIRA_FUENTE_NEGRITA} ${TALMIRA_FUENTE_SIMBOLOS})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "Falta la fuente ${f}: scripts/setup instala fonts-noto-core y fonts-symbola")
  endif()
endforeach()

# .incbin keeps the build fast: a C++ byte array of Symbola costs seconds and
# half a gigabyte of compiler memory.
set(talmira_asm_fuentes "")
foreach(par "regular;${TALMIRA_FUENTE_REGULAR}" "negrita;${TALMIRA_FUENTE_NEGRITA}"
            "simbolos;${TALMIRA_FUENTE_SIMBOLOS}")
  list(GET par 0 nombre)
  list(GET par 1 ruta)
  string(APPEND talmira_asm_fuentes
    "    .section .rodata.talmira_fuente_${nombre},\"a\",@progbits\n"
    "    .balign 16\n"
    "    .globl talmira_fuente_${nombre}\n"
    "    .type talmira_fuente_${nombre}, @object\n"
    "talmira_fuente_${nombre}:\n"
    "    .incbin \"${ruta}\"\n"
    "talmira_fuente_${nombre}_fin:\n"
    "    .size talmira_fuente_${nombre}, talmira_fuente_${nombre}_fin - talmira_fuente_${nombre}\n"
    "    .balign 8\n"
    "    .globl talmira_fuente_${nombre}_tam\n"
    "    .type talmira_fuente_${nombre}_tam, @object\n"
    "talmira_fuente_${nombre}_tam:\n"
    "    .quad talmira_fuente_${nombre}_fin - talmira_fuente_${nombre}\n"
    "    .size talmira_fuente_${nombre}_tam, 8\n")
endforeach()
string(APPEND talmira_asm_fuentes "    .section .note.GNU-stack,\"\",@progbits\n")
set(talmira_fuentes_s ${CMAKE_CURRENT_BINARY_DIR}/fuentes_embebidas.S)
file(CONFIGURE OUTPUT ${talmira_fuentes_s} CONTENT "${talmira_asm_fuentes}")
set_source_files_properties(${talmira_fuentes_s} PROPERTIES
  OBJECT_DEPENDS "${TALMIRA_FUENTE_REGULAR};${TALMIRA_FUENTE_NEGRITA};${TALMIRA_FUENTE_SIMBOLOS}")

add_library(talmira_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuentes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventana_glfw.cpp
  ${talmira_fuentes_s})
talmira_opciones(talmira_gui)
# ImGui's static library holds the GLFW, OpenGL 3 and FreeType backends, so it
# comes before glfw and freetype on the link line.
target_link_libraries(talmira_gui PUBLIC PkgConfig::IMGUI PkgConfig::GLFW PkgConfig::FREETYPE
                                         PkgConfig::FONTCONFIG OpenGL::GL ${CMAKE_DL_LIBS} Threads::Threads)
