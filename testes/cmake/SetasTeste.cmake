# The include check (cmake/Setas.cmake) over small source trees, one a case:
#
#   cmake -DSETAS=<cmake/Setas.cmake> -DPASTA=<scratch folder> -P SetasTeste.cmake
#
# Each case writes one source into a tree that also holds one header of each
# folder, runs the check on it and compares: a case that expects a refusal
# expects the check to fail with exactly that line; any other expects it to
# pass. Each case that went otherwise is printed with what came, and the
# script then fails.

set(falhas "")

function(caso nome arquivo texto esperado)
  string(MAKE_C_IDENTIFIER "${nome}" pasta)
  set(raiz "${PASTA}/${pasta}")
  file(REMOVE_RECURSE "${raiz}")
  foreach(cabecalho Plataforma/Arquivos.hpp Atualizacao/Manifesto.hpp Nucleo/Trabalho.hpp Tela/Tela.hpp)
    file(WRITE "${raiz}/${cabecalho}" "#pragma once\n")
  endforeach()
  file(WRITE "${raiz}/${arquivo}" "${texto}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DRAIZ=${raiz} -P ${SETAS}
                  RESULT_VARIABLE codigo OUTPUT_VARIABLE saida ERROR_VARIABLE erros)
  set(falha "")
  if(esperado STREQUAL "")
    if(NOT codigo EQUAL 0)
      set(falha "recusou o que devia aceitar:\n${erros}")
    endif()
  elseif(codigo EQUAL 0)
    set(falha "aceitou, e esperava: ${esperado}")
  else()
    string(FIND "${erros}" "${esperado}\n" onde)
    if(onde EQUAL -1)
      set(falha "esperava a linha: ${esperado}\nveio:\n${erros}")
    endif()
  endif()
  if(NOT falha STREQUAL "")
    message(NOTICE "${nome}: ${falha}\n")
    set(falhas ${falhas} "${nome}" PARENT_SCOPE)
  endif()
endfunction()

set(kSistema "cabeçalho do sistema operacional fora de Plataforma/ (use ou crie um serviço de Plataforma/)")

# The arrows: down and across are allowed, up is not; tests stand outside.
caso("núcleo inclui da tela" Nucleo/A.cpp "#include \"Nucleo/Trabalho.hpp\"\n#include \"Tela/Tela.hpp\"\n"
     "Nucleo/A.cpp:2: #include \"Tela/Tela.hpp\": Nucleo não inclui de Tela, que depende dele (só de Nucleo, Atualizacao, Plataforma)")
caso("plataforma inclui da atualização" Plataforma/ArquivosLinux.cpp "#include \"Atualizacao/Manifesto.hpp\"\n"
     "Plataforma/ArquivosLinux.cpp:1: #include \"Atualizacao/Manifesto.hpp\": Plataforma não inclui de Atualizacao, que depende dele (só de Plataforma)")
caso("atualização inclui do núcleo" Atualizacao/B.hpp "#pragma once\n\n#include \"Nucleo/Trabalho.hpp\"\n"
     "Atualizacao/B.hpp:3: #include \"Nucleo/Trabalho.hpp\": Atualizacao não inclui de Nucleo, que depende dele (só de Atualizacao, Plataforma)")
caso("caminho relativo para cima" Nucleo/A.cpp "#include \"../Tela/Tela.hpp\"\n"
     "Nucleo/A.cpp:1: #include \"../Tela/Tela.hpp\": Nucleo não inclui de Tela, que depende dele (só de Nucleo, Atualizacao, Plataforma)")
caso("cabeçalho que ainda não existe" Atualizacao/A.cpp "#include <Tela/Novo.hpp>\n"
     "Atualizacao/A.cpp:1: #include <Tela/Novo.hpp>: Atualizacao não inclui de Tela, que depende dele (só de Atualizacao, Plataforma)")
caso("tela inclui de todas as de baixo" Tela/A.cpp
     "#include \"Tela/Tela.hpp\"\n#include \"Nucleo/Trabalho.hpp\"\n#include \"Atualizacao/Manifesto.hpp\"\n#include \"Plataforma/Arquivos.hpp\"\n#include \"raylib.h\"\n" "")
caso("o programa inclui da tela" Principal.cpp "#include \"Tela/Tela.hpp\"\n#include \"Plataforma/Arquivos.hpp\"\n" "")
caso("um teste inclui de qualquer pasta" testes/Plataforma/ATeste.cpp "#include \"Tela/Tela.hpp\"\n#include \"apoio/Falhas.hpp\"\n" "")

# The system's headers: each refused outside the platform's places.
foreach(cabecalho windows.h Windows.h winsock2.h processthreadsapi.h shlobj.h io.h unistd.h fcntl.h dlfcn.h
        pthread.h poll.h sys/stat.h sys/wait.h netinet/in.h linux/fs.h X11/Xlib.h)
  caso("<${cabecalho}> no núcleo" Nucleo/A.cpp "#include <string>\n#include <${cabecalho}>\n"
       "Nucleo/A.cpp:2: #include <${cabecalho}>: ${kSistema}")
endforeach()
caso("entre aspas" Tela/A.cpp "#include \"windows.h\"\n" "Tela/A.cpp:1: #include \"windows.h\": ${kSistema}")
caso("com espaços" Atualizacao/A.cpp "int a;\n  #  include <unistd.h>  // [x; y\n"
     "Atualizacao/A.cpp:2: #include <unistd.h>: ${kSistema}")
caso("no programa" Principal.cpp "#include <sys/types.h>\n" "Principal.cpp:1: #include <sys/types.h>: ${kSistema}")
caso("num teste do núcleo" testes/Nucleo/ATeste.cpp "#include <sys/wait.h>\n" "testes/Nucleo/ATeste.cpp:1: #include <sys/wait.h>: ${kSistema}")
caso("numa bancada" ferramentas/bancadas/a.cpp "#include <pthread.h>\n" "ferramentas/bancadas/a.cpp:1: #include <pthread.h>: ${kSistema}")
# The line counted is the include's, after lines that CMake's lists would split.
caso("linha certa" Nucleo/A.cpp "// a; [b\n\nint c[2] = {1, 2};\n#include <fcntl.h>\n" "Nucleo/A.cpp:4: #include <fcntl.h>: ${kSistema}")

# Where the system's headers belong, and what is not the system's.
caso("na plataforma" Plataforma/ArquivosWindows.cpp "#include <windows.h>\n#include <aclapi.h>\n" "")
caso("no apoio dos testes" testes/apoio/NoFilho.cpp "#include <sys/wait.h>\n#include <unistd.h>\n" "")
caso("nos testes da plataforma" testes/Plataforma/VistaTeste.cpp "#include <X11/Xlib.h>\n" "")
caso("bibliotecas padrão e de terceiros" Nucleo/A.cpp
     "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <time.h>\n#include <signal.h>\n#include <threads.h>\n#include <regex>\n#include <thread>\n#include <curl/curl.h>\n#include <simdjson.h>\n" "")
caso("só citado num comentário" Nucleo/A.cpp "// #include <windows.h> would be wrong here\nint a; /* #include <unistd.h> */\n" "")

if(falhas)
  list(LENGTH falhas quantas)
  message(FATAL_ERROR "${quantas} caso(s) falharam")
endif()
