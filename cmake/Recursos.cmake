# Files embedded in an executable.
#
#   embutir_recursos(ALVO NOME ARQUIVO [NOME ARQUIVO ...])
#
# makes the OBJECT library ALVO. An executable that links it holds each
# ARQUIVO's bytes, found at run time by `Recursos::Achar("NOME")`. An
# ARQUIVO may be the OUTPUT of a custom command of the same folder (the art):
# the library then waits for it and is assembled again when it changes.
#
# The bytes go in through the assembler's .incbin: nothing is turned into
# source text, so files of megabytes cost no compile time. A generated C++
# file registers every resource while the program starts. It is an OBJECT
# library, not a static one, because nothing refers to the registration and
# the linker would leave it out of an archive.
enable_language(ASM)

# Rewrites the file only when the text changed, so that a new configuration
# does not rebuild what embeds megabytes.
function(_recursos_gravar caminho texto)
  if(EXISTS "${caminho}")
    file(READ "${caminho}" antes)
    if(antes STREQUAL texto)
      return()
    endif()
  endif()
  file(WRITE "${caminho}" "${texto}")
endfunction()

# Text as the inside of a double-quoted string, for the assembler and for C++.
function(_recursos_entre_aspas texto saida)
  string(REPLACE "\\" "\\\\" texto "${texto}")
  string(REPLACE "\"" "\\\"" texto "${texto}")
  set(${saida} "${texto}" PARENT_SCOPE)
endfunction()

function(embutir_recursos alvo)
  set(pares ${ARGN})
  list(LENGTH pares quantos)
  math(EXPR sobra "${quantos} % 2")
  if(quantos EQUAL 0 OR NOT sobra EQUAL 0)
    message(FATAL_ERROR "embutir_recursos(${alvo}): esperava pares NOME ARQUIVO")
  endif()

  string(MAKE_C_IDENTIFIER "recurso_${alvo}" prefixo)
  set(montagem "# Gerado por cmake/Recursos.cmake para ${alvo}: não edite.\n")
  # PE objects (Windows) know neither ELF's symbol types and sizes nor its
  # stack note; their read-only data is a "dr" section.
  if(WIN32)
    string(APPEND montagem "  .section .rdata$recursos,\"dr\"\n")
  else()
    string(APPEND montagem "  .section .rodata.recursos,\"a\",@progbits\n")
  endif()
  set(declaracoes "")
  set(registros "")
  set(nomes "")
  set(arquivos "")
  set(gerados "")
  set(i 0)
  while(pares)
    list(POP_FRONT pares nome arquivo)
    if(nome IN_LIST nomes)
      message(FATAL_ERROR "embutir_recursos(${alvo}): recurso \"${nome}\" repetido")
    endif()
    list(APPEND nomes "${nome}")
    get_source_file_property(gerado "${arquivo}" GENERATED)
    if(gerado)
      # Made by the build: it does not exist yet while configuring.
      list(APPEND gerados "${arquivo}")
    else()
      if(NOT EXISTS "${arquivo}" OR IS_DIRECTORY "${arquivo}")
        message(FATAL_ERROR "embutir_recursos(${alvo}): falta o arquivo ${arquivo} do recurso "
                            "\"${nome}\" (o scripts/preparar traz as dependências)")
      endif()
      # A link (libraylib.so → libraylib.so.600 → …) is embedded as the file it names.
      file(REAL_PATH "${arquivo}" arquivo)
    endif()
    list(APPEND arquivos "${arquivo}")

    set(simbolo "${prefixo}_${i}")
    _recursos_entre_aspas("${arquivo}" caminho)
    _recursos_entre_aspas("${nome}" texto)
    if(WIN32)
      string(APPEND montagem
        "\n# ${nome}\n"
        "  .globl ${simbolo}\n"
        "  .balign 16\n${simbolo}:\n  .incbin \"${caminho}\"\n${simbolo}_fim:\n"
        "  .globl ${simbolo}_tamanho\n"
        "  .balign 8\n${simbolo}_tamanho:\n  .quad ${simbolo}_fim - ${simbolo}\n")
    else()
      string(APPEND montagem
        "\n# ${nome}\n"
        "  .globl ${simbolo}\n  .hidden ${simbolo}\n  .type ${simbolo}, @object\n"
        "  .balign 16\n${simbolo}:\n  .incbin \"${caminho}\"\n${simbolo}_fim:\n"
        "  .size ${simbolo}, ${simbolo}_fim - ${simbolo}\n"
        "  .globl ${simbolo}_tamanho\n  .hidden ${simbolo}_tamanho\n  .type ${simbolo}_tamanho, @object\n"
        "  .balign 8\n${simbolo}_tamanho:\n  .quad ${simbolo}_fim - ${simbolo}\n"
        "  .size ${simbolo}_tamanho, 8\n")
    endif()
    string(APPEND declaracoes
      "extern const char ${simbolo}[];\nextern const std::uint64_t ${simbolo}_tamanho;\n")
    string(APPEND registros
      "  Recursos::Registrar(\"${texto}\", std::string_view(${simbolo}, ${simbolo}_tamanho));\n")
    math(EXPR i "${i} + 1")
  endwhile()
  # The stack stays non-executable with this object linked in.
  if(NOT WIN32)
    string(APPEND montagem "\n  .section .note.GNU-stack,\"\",@progbits\n")
  endif()

  string(CONCAT registro
    "// Gerado por cmake/Recursos.cmake para ${alvo}: não edite.\n"
    "#include <cstdint>\n#include <string_view>\n\n#include \"Plataforma/Recursos.hpp\"\n\n"
    "extern \"C\" {\n${declaracoes}}\n\n"
    "namespace {\n\n[[maybe_unused]] const bool registrados = [] {\n${registros}  return true;\n}();\n\n"
    "}  // namespace\n")

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${alvo}")
  _recursos_gravar("${base}.s" "${montagem}")
  _recursos_gravar("${base}.cpp" "${registro}")
  # .incbin is invisible to the dependency scanner: name the files here.
  set_source_files_properties("${base}.s" PROPERTIES OBJECT_DEPENDS "${arquivos}")
  # Generated files listed as sources make the library wait for their rules.
  add_library(${alvo} OBJECT "${base}.s" "${base}.cpp" ${gerados})
  target_link_libraries(${alvo} PUBLIC plataforma)
endfunction()
