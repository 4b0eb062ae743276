# The include arrows, checked over the source tree:
#
#   cmake -DRAIZ=<source tree> [-DCARIMBO=<file>] -P cmake/Setas.cmake
#
# 1. The folders depend one way, Plataforma <- Atualizacao <- Nucleo <- Tela
#    <- Principal.cpp: a source includes headers of its own folder and of the
#    folders below it, never of one above. testes/ and ferramentas/ stand
#    outside the arrows and may include any folder.
# 2. Operating-system headers (POSIX, Linux, Win32, X11) are included only in
#    Plataforma/, whose services are the one way to the system. The tests'
#    own fault injectors and servers (testes/apoio/) and the platform's tests
#    (testes/Plataforma/, which look at what the system shows) may include
#    them too; every other test reaches the system through those two. The C
#    and C++ standard libraries are not the system's: <stdio.h>, <time.h> or
#    <signal.h> are allowed everywhere.
#
# Each include that breaks a rule is printed as "file:line: what and why"
# and the script fails. On success it touches CARIMBO, when given, so that a
# build runs it again only when a source changed.

if(NOT RAIZ)
  message(FATAL_ERROR "Setas.cmake: falta -DRAIZ=<pasta dos fontes>")
endif()
get_filename_component(RAIZ "${RAIZ}" ABSOLUTE)

set(_setas_pastas Plataforma Atualizacao Nucleo Tela)

# Headers of the system, by their path in lower case. POSIX's own (the ones
# that are not also ISO C's), glibc's and Linux's, the Win32 SDK's and the
# C runtime's of Windows, and the X Window System's.
set(_setas_do_sistema
  # POSIX
  "aio\\.h" "arpa/.*" "cpio\\.h" "dirent\\.h" "dlfcn\\.h" "fcntl\\.h" "fmtmsg\\.h" "fnmatch\\.h"
  "ftw\\.h" "glob\\.h" "grp\\.h" "iconv\\.h" "langinfo\\.h" "libgen\\.h" "monetary\\.h" "mqueue\\.h"
  "ndbm\\.h" "net/.*" "netdb\\.h" "netinet/.*" "nl_types\\.h" "poll\\.h" "pthread\\.h" "pwd\\.h"
  "regex\\.h" "sched\\.h" "search\\.h" "semaphore\\.h" "spawn\\.h" "strings\\.h" "stropts\\.h"
  "sys/.*" "syslog\\.h" "tar\\.h" "termios\\.h" "trace\\.h" "ulimit\\.h" "unistd\\.h" "utime\\.h"
  "utmpx\\.h" "wordexp\\.h"
  # glibc and Linux
  "linux/.*" "asm/.*" "asm-generic/.*" "gnu/.*" "alloca\\.h" "byteswap\\.h" "elf\\.h" "endian\\.h"
  "err\\.h" "error\\.h" "execinfo\\.h" "features\\.h" "ifaddrs\\.h" "link\\.h" "malloc\\.h"
  "mntent\\.h" "pty\\.h" "shadow\\.h" "ucontext\\.h" "utmp\\.h"
  # Win32 and the C runtime of Windows ("win…", "…api.h": windows.h,
  # winsock2.h, fileapi.h, processthreadsapi.h, shellapi.h, …)
  "win[^/]*\\.h" "[^/]*api\\.h" "[^/]*apiset\\.h" "accctrl\\.h" "bcrypt\\.h" "commctrl\\.h"
  "commdlg\\.h" "conio\\.h" "crtdbg\\.h" "dbghelp\\.h" "direct\\.h" "io\\.h" "iphlpapi\\.h"
  "knownfolders\\.h" "lmcons\\.h" "mlang\\.h" "mswsock\\.h" "ncrypt\\.h" "ntdef\\.h" "ntstatus\\.h"
  "objbase\\.h" "objidl\\.h" "ole2\\.h" "oleauto\\.h" "process\\.h" "propkey\\.h" "propvarutil\\.h"
  "psapi\\.h" "sddl\\.h" "share\\.h" "shlobj\\.h" "shlobj_core\\.h" "shlwapi\\.h" "shobjidl\\.h"
  "tchar\\.h" "tlhelp32\\.h" "unknwn\\.h" "userenv\\.h" "versionhelpers\\.h" "ws2def\\.h" "ws2tcpip\\.h"
  "afunix\\.h"
  # The X Window System
  "x11/.*" "xcb/.*" "gl/glx\\.h" "wayland-[^/]*\\.h")
list(JOIN _setas_do_sistema "|" _setas_do_sistema)
set(_setas_do_sistema "^(${_setas_do_sistema})$")

# Where a source may include a system header.
set(_setas_podem_o_sistema "^(Plataforma|testes/apoio|testes/Plataforma)/")

# The arrows' rank of a path relative to the tree: 0 to 3 for the folders,
# 4 for the entry point, empty for what stands outside the arrows.
function(_setas_nivel relativo saida)
  set(nivel "")
  if(relativo STREQUAL "Principal.cpp")
    set(nivel 4)
  else()
    string(REGEX MATCH "^[^/]+" primeira "${relativo}")
    list(FIND _setas_pastas "${primeira}" i)
    if(i GREATER_EQUAL 0)
      set(nivel ${i})
    endif()
  endif()
  set(${saida} "${nivel}" PARENT_SCOPE)
endfunction()

# The folders a source of rank `nivel` may include, for the message.
function(_setas_permitidas nivel saida)
  set(nomes "")
  foreach(i RANGE ${nivel})
    if(i LESS 4)
      list(GET _setas_pastas ${i} nome)
      list(PREPEND nomes ${nome})
    endif()
  endforeach()
  list(JOIN nomes ", " nomes)
  set(${saida} "${nomes}" PARENT_SCOPE)
endfunction()

# The tree's own file that an include names, relative to the tree; empty
# when it names none (a system or third-party header).
function(_setas_alvo fonte incluido saida)
  set(alvo "")
  get_filename_component(pasta "${fonte}" DIRECTORY)
  foreach(base "${pasta}" "${RAIZ}")
    get_filename_component(caminho "${incluido}" ABSOLUTE BASE_DIR "${base}")
    if(EXISTS "${caminho}" AND NOT IS_DIRECTORY "${caminho}")
      file(RELATIVE_PATH alvo "${RAIZ}" "${caminho}")
      break()
    endif()
  endforeach()
  # A folder's header that does not exist (yet) is still that folder's.
  if(alvo STREQUAL "" AND incluido MATCHES "^(Plataforma|Atualizacao|Nucleo|Tela)/")
    set(alvo "${incluido}")
  endif()
  if(alvo MATCHES "^\\.\\./")
    set(alvo "")
  endif()
  set(${saida} "${alvo}" PARENT_SCOPE)
endfunction()

set(_setas_quebras "")

function(_setas_conferir fonte)
  file(READ "${fonte}" texto)
  if(NOT texto MATCHES "#[ \t]*include")
    return()
  endif()
  file(RELATIVE_PATH relativo "${RAIZ}" "${fonte}")
  _setas_nivel("${relativo}" nivel)
  set(pode_o_sistema FALSE)
  if(relativo MATCHES "${_setas_podem_o_sistema}")
    set(pode_o_sistema TRUE)
  endif()
  # Only the includes that open a line count (not one named in a comment).
  string(PREPEND texto "\n")
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[<\"][^>\"\n]+[>\"]" inclusoes "${texto}")
  set(quebras "")
  set(cursor 0)
  foreach(inclusao IN LISTS inclusoes)
    # Where it stands, for its line number.
    string(SUBSTRING "${texto}" ${cursor} -1 resto)
    string(FIND "${resto}" "${inclusao}" posicao)
    math(EXPR posicao "${cursor} + ${posicao}")
    string(LENGTH "${inclusao}" tamanho)
    math(EXPR cursor "${posicao} + ${tamanho}")
    string(REGEX MATCH "([<\"])([^>\"]+)[>\"]$" _ "${inclusao}")
    set(incluido "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "<")
      set(escrito "#include <${incluido}>")
    else()
      set(escrito "#include \"${incluido}\"")
    endif()
    set(quebra "")
    _setas_alvo("${fonte}" "${incluido}" alvo)
    if(NOT alvo STREQUAL "")
      _setas_nivel("${alvo}" nivel_do_alvo)
      if(NOT nivel STREQUAL "" AND NOT nivel_do_alvo STREQUAL "" AND nivel_do_alvo GREATER nivel)
        _setas_permitidas(${nivel} permitidas)
        string(REGEX MATCH "^[^/]+" de "${relativo}")
        string(REGEX MATCH "^[^/]+" para "${alvo}")
        set(quebra "${de} não inclui de ${para}, que depende dele (só de ${permitidas})")
      endif()
    else()
      string(TOLOWER "${incluido}" minusculo)
      if(NOT pode_o_sistema AND minusculo MATCHES "${_setas_do_sistema}")
        set(quebra "cabeçalho do sistema operacional fora de Plataforma/ (use ou crie um serviço de Plataforma/)")
      endif()
    endif()
    if(NOT quebra STREQUAL "")
      # The text starts with the newline put before it: each newline up to
      # the include's own begins one line.
      string(SUBSTRING "${texto}" 0 ${posicao} antes)
      string(REGEX MATCHALL "\n" quebras_de_linha "${antes}")
      list(LENGTH quebras_de_linha numero)
      math(EXPR numero "${numero} + 1")
      list(APPEND quebras "${relativo}:${numero}: ${escrito}: ${quebra}")
    endif()
  endforeach()
  if(quebras)
    set(_setas_quebras ${_setas_quebras} ${quebras} PARENT_SCOPE)
  endif()
endfunction()

set(_setas_globs "")
foreach(pasta ${_setas_pastas} testes ferramentas)
  foreach(extensao c cc cpp h hpp cpp.in hpp.in)
    list(APPEND _setas_globs "${RAIZ}/${pasta}/*.${extensao}")
  endforeach()
endforeach()
file(GLOB_RECURSE _setas_fontes ${_setas_globs})
if(EXISTS "${RAIZ}/Principal.cpp")
  list(APPEND _setas_fontes "${RAIZ}/Principal.cpp")
endif()
list(SORT _setas_fontes)
foreach(fonte IN LISTS _setas_fontes)
  _setas_conferir("${fonte}")
endforeach()

if(_setas_quebras)
  foreach(quebra IN LISTS _setas_quebras)
    message(NOTICE "${quebra}")
  endforeach()
  list(LENGTH _setas_quebras quantas)
  message(FATAL_ERROR "${quantas} inclusão(ões) contra as setas das pastas (cmake/Setas.cmake diz as regras)")
endif()
if(CARIMBO)
  file(TOUCH "${CARIMBO}")
endif()
