# The launcher's pictures: every SVG source under Recursos/arte becomes, at
# build time, a PNG of an exact pixel size.
#
#   rasterizar_arte(SAIDA PASTA_DAS_FONTES PASTA_DE_SAIDA NOME LARGURA ALTURA [...])
#
# renders PASTA_DAS_FONTES/NOME.svg into PASTA_DE_SAIDA/NOME.png and sets SAIDA
# to the pairs "arte/NOME.png" PATH that embutir_recursos takes. A picture is
# rendered again when its SVG changes.
#
# The screen cuts these pictures at fixed pixel rows and columns, so a picture
# of another size would draw the wrong pieces: the build fails instead. The
# SVG must declare the same width and height too, so that a source drawn for
# another size is never squeezed into this one unnoticed.
#
# Run as a script (cmake -P) it is that check, for one picture:
#   -DSVG=… -DPNG=… -DLARGURA=… -DALTURA=…

if(CMAKE_SCRIPT_MODE_FILE)
  function(_arte_falhar texto)
    file(REMOVE "${PNG}")
    message(FATAL_ERROR "arte: ${texto}")
  endfunction()

  file(READ "${SVG}" svg)
  string(REGEX MATCH "<svg[^>]*>" raiz "${svg}")
  string(REGEX MATCH "[ \t\r\n]width=\"([0-9]+)\"" _ "${raiz}")
  set(largura_svg "${CMAKE_MATCH_1}")
  string(REGEX MATCH "[ \t\r\n]height=\"([0-9]+)\"" _ "${raiz}")
  set(altura_svg "${CMAKE_MATCH_1}")
  if(NOT largura_svg STREQUAL "${LARGURA}" OR NOT altura_svg STREQUAL "${ALTURA}")
    _arte_falhar("${SVG} declara ${largura_svg} x ${altura_svg}, esperava ${LARGURA} x ${ALTURA}")
  endif()

  # The signature, then the first chunk, which must be IHDR: its data begins
  # with the width and the height, 4 bytes each, most significant first.
  file(SIZE "${PNG}" tamanho)
  if(tamanho LESS 24)
    _arte_falhar("${PNG} tem ${tamanho} bytes: não é um PNG")
  endif()
  file(READ "${PNG}" cabeca LIMIT 24 HEX)
  string(SUBSTRING "${cabeca}" 0 16 assinatura)
  string(SUBSTRING "${cabeca}" 24 8 tipo)
  if(NOT assinatura STREQUAL "89504e470d0a1a0a" OR NOT tipo STREQUAL "49484452")
    _arte_falhar("${PNG} não é um PNG")
  endif()
  string(SUBSTRING "${cabeca}" 32 8 w)
  string(SUBSTRING "${cabeca}" 40 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT w EQUAL LARGURA OR NOT h EQUAL ALTURA)
    _arte_falhar("${PNG} saiu com ${w} x ${h}, esperava ${LARGURA} x ${ALTURA}")
  endif()
  return()
endif()

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_ARTE_CONFERIR "${CMAKE_CURRENT_LIST_FILE}")

function(rasterizar_arte saida fontes pasta)
  set(trios ${ARGN})
  list(LENGTH trios quantos)
  math(EXPR sobra "${quantos} % 3")
  if(quantos EQUAL 0 OR NOT sobra EQUAL 0)
    message(FATAL_ERROR "rasterizar_arte: esperava trios NOME LARGURA ALTURA")
  endif()
  file(MAKE_DIRECTORY "${pasta}")
  set(pares "")
  while(trios)
    list(POP_FRONT trios nome largura altura)
    set(svg "${fontes}/${nome}.svg")
    set(png "${pasta}/${nome}.png")
    if(NOT EXISTS "${svg}")
      message(FATAL_ERROR "rasterizar_arte: falta ${svg}")
    endif()
    add_custom_command(
      OUTPUT "${png}"
      COMMAND "${RSVG_CONVERT}" --format=png -w ${largura} -h ${altura} -o "${png}" "${svg}"
      COMMAND "${CMAKE_COMMAND}" -DSVG=${svg} -DPNG=${png} -DLARGURA=${largura} -DALTURA=${altura}
              -P "${_ARTE_CONFERIR}"
      DEPENDS "${svg}" "${_ARTE_CONFERIR}"
      COMMENT "Desenhando arte/${nome}.png (${largura} x ${altura})"
      VERBATIM)
    list(APPEND pares "arte/${nome}.png" "${png}")
  endwhile()
  set(${saida} "${pares}" PARENT_SCOPE)
endfunction()
