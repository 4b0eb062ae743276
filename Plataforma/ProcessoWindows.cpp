#include "Plataforma/Processo.hpp"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <utility>

#include "Plataforma/Caminhos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"

namespace {

// The exit code of a child that MatarArvore ended: the one a child killed by
// SIGKILL reports on Linux, so callers read one code on both systems.
constexpr UINT kCodigoDeMorto = 128 + 9;

// A handle closed with its owner unless taken.
struct Alca {
  HANDLE h = nullptr;
  Alca() = default;
  explicit Alca(HANDLE alca) : h(alca) {}
  ~Alca() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Alca(const Alca&) = delete;
  Alca& operator=(const Alca&) = delete;
  HANDLE Tomar() { return std::exchange(h, nullptr); }
};

// The reading end of a pipe from the child, read as a stream.
class FluxoDeTubo : public FluxoDeLeitura {
 public:
  FluxoDeTubo(HANDLE alca, std::string nome) : alca_(alca), nome_(std::move(nome)) {}
  ~FluxoDeTubo() override { CloseHandle(alca_); }
  FluxoDeTubo(const FluxoDeTubo&) = delete;
  FluxoDeTubo& operator=(const FluxoDeTubo&) = delete;

  size_t Ler(char* destino, size_t maximo) override {
    if (maximo == 0) return 0;
    const DWORD pedir = static_cast<DWORD>(std::min<size_t>(maximo, 1 << 30));
    for (;;) {
      DWORD lidos = 0;
      if (ReadFile(alca_, destino, pedir, &lidos, nullptr)) {
        // A write of nothing at the other end reads as nothing, not as the end.
        if (lidos > 0) return lidos;
        continue;
      }
      const DWORD erro = GetLastError();
      // Every writer has closed its end: the end of the stream.
      if (erro == ERROR_BROKEN_PIPE) return 0;
      FalhaDoWindows(erro, "ler " + nome_);
    }
  }

 private:
  HANDLE alca_;
  std::string nome_;
};

// A pipe whose ends close with it unless taken; the child's end is
// inheritable, ours is not.
struct Tubo {
  Alca nosso, dele;
  Tubo(bool filhoLe, std::string_view contexto) {
    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    HANDLE ler, escrever;
    if (!CreatePipe(&ler, &escrever, &herdavel, 0)) FalhaDoWindows(contexto);
    nosso.h = filhoLe ? escrever : ler;
    dele.h = filhoLe ? ler : escrever;
    if (!SetHandleInformation(nosso.h, HANDLE_FLAG_INHERIT, 0)) FalhaDoWindows(contexto);
  }
};

// One argument as the C runtime splits a command line: quoted when it is
// empty or holds white space or a quote; inside quotes, a quote is escaped by
// a backslash and the backslashes before a quote, or before the closing
// quote, are doubled. Every other backslash stands for itself.
void Citar(std::wstring& linha, std::wstring_view argumento) {
  if (!argumento.empty() && argumento.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    linha += argumento;
    return;
  }
  linha += L'"';
  for (size_t i = 0;; ++i) {
    size_t barras = 0;
    while (i < argumento.size() && argumento[i] == L'\\') {
      ++barras;
      ++i;
    }
    if (i == argumento.size()) {
      linha.append(barras * 2, L'\\');
      break;
    }
    if (argumento[i] == L'"') {
      linha.append(barras * 2 + 1, L'\\');
    } else {
      linha.append(barras, L'\\');
    }
    linha += argumento[i];
  }
  linha += L'"';
}

// A full path with backslashes, as CreateProcess takes a program and a
// working folder.
std::wstring Completo(const std::string& caminho) {
  std::wstring largo = Largo::DeUtf8(Caminhos::Completo(caminho));
  std::replace(largo.begin(), largo.end(), L'/', L'\\');
  return largo;
}

// The file name without its extension ("Tessarine" of "C:\Jogo\Tessarine.exe").
std::wstring_view SemExtensao(std::wstring_view caminho) {
  const size_t barra = caminho.find_last_of(L"\\/");
  if (barra != std::wstring_view::npos) caminho.remove_prefix(barra + 1);
  const size_t ponto = caminho.rfind(L'.');
  if (ponto != std::wstring_view::npos && ponto > 0) caminho = caminho.substr(0, ponto);
  return caminho;
}

// File names compare as the system compares them: without regard to case.
bool MesmoNome(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::string CaminhoDoModulo(HANDLE processo) {
  std::wstring caminho(MAX_PATH, L'\0');
  for (;;) {
    DWORD tamanho = static_cast<DWORD>(caminho.size());
    if (QueryFullProcessImageNameW(processo, 0, caminho.data(), &tamanho)) {
      caminho.resize(tamanho);
      return Largo::ParaUtf8(caminho);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || caminho.size() >= 32768) return "";
    caminho.resize(caminho.size() * 2);
  }
}

}  // namespace

struct Processo::Sistema {
  Alca processo;
  Alca trabalho;  // the job object of a child with a group of its own
};

struct Processo::Tubos {
  Tubos(HANDLE entrada, HANDLE saida, HANDLE erros, const std::string& programa)
      : entrada(entrada), saida(saida, "a saída de " + programa), erros(erros, "os erros de " + programa) {}
  ~Tubos() {
    if (entrada) CloseHandle(entrada);
  }
  HANDLE entrada;
  FluxoDeTubo saida;
  FluxoDeTubo erros;
};

namespace Processos {

// Where the program was started from, read as it starts: an update may move
// the running file aside (to swap a new one in under its name), and the
// program's path is the name it was started under.
const std::string& CaminhoNaPartida() {
  static const std::string caminho = [] {
    std::wstring texto(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, texto.data(), static_cast<DWORD>(texto.size()));
      if (n == 0) return std::string();
      if (n < texto.size()) {
        texto.resize(n);
        return Largo::ParaUtf8(texto);
      }
      texto.resize(texto.size() * 2);
    }
  }();
  return caminho;
}
[[maybe_unused]] const std::string& lidoNaPartida = CaminhoNaPartida();

std::string CaminhoDoExecutavel() { return CaminhoNaPartida(); }

int IdDoProcesso() { return static_cast<int>(GetCurrentProcessId()); }

std::vector<std::string> Argumentos() {
  // Split by the same rules as the C runtime's, but in UTF-16: the narrow
  // arguments of main are in the ANSI code page, which loses what it cannot spell.
  int quantos = 0;
  LPWSTR* lista = CommandLineToArgvW(GetCommandLineW(), &quantos);
  if (!lista) return {};
  std::vector<std::string> argumentos;
  try {
    for (int i = 1; i < quantos; ++i) argumentos.push_back(Largo::ParaUtf8(lista[i]));
  } catch (...) {
    LocalFree(lista);
    throw;
  }
  LocalFree(lista);
  return argumentos;
}

std::vector<InfoDeProcesso> ListarPorNome(std::string_view nome) {
  const std::wstring procurado = Largo::DeUtf8(nome);
  Alca foto(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (foto.h == INVALID_HANDLE_VALUE) FalhaDoWindows("listar os processos");
  std::vector<InfoDeProcesso> achados;
  PROCESSENTRY32W entrada{};
  entrada.dwSize = sizeof entrada;
  for (BOOL ha = Process32FirstW(foto.h, &entrada); ha; ha = Process32NextW(foto.h, &entrada)) {
    // The listing names the executable's file; only those of the name are opened.
    if (!MesmoNome(SemExtensao(entrada.szExeFile), procurado)) continue;
    Alca processo(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entrada.th32ProcessID));
    if (!processo.h) continue;  // refused, or ended meanwhile
    std::string caminho = CaminhoDoModulo(processo.h);
    if (caminho.empty() || !MesmoNome(SemExtensao(Largo::DeUtf8(caminho)), procurado)) continue;
    achados.push_back({static_cast<int>(entrada.th32ProcessID), std::move(caminho)});
  }
  return achados;
}

void AbrirEndereco(const std::string& endereco) {
  // The shell's handlers may be COM objects of their own apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring largo = Largo::DeUtf8(endereco);
  SHELLEXECUTEINFOW pedido{};
  pedido.cbSize = sizeof pedido;
  // Handed over before returning; no message box of the shell's own.
  pedido.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  pedido.lpVerb = L"open";
  pedido.lpFile = largo.c_str();
  pedido.nShow = SW_SHOWNORMAL;
  const BOOL aberto = ShellExecuteExW(&pedido);
  const DWORD erro = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!aberto) FalhaDoWindows(erro, "abrir " + endereco);
}

}  // namespace Processos

std::unique_ptr<Processo> Processo::Iniciar(const OpcoesDeProcesso& opcoes) {
  const std::string contexto = "iniciar " + opcoes.Programa;
  if (opcoes.Programa.empty()) FalhaDoWindows(ERROR_FILE_NOT_FOUND, contexto);
  // Made full against the launcher's own folder, never the child's.
  const std::wstring programa = Completo(opcoes.Programa);
  std::wstring linha = L"\"" + programa + L"\"";
  for (const auto& argumento : opcoes.Argumentos) {
    linha += L' ';
    Citar(linha, Largo::DeUtf8(argumento));
  }
  const std::wstring pasta = opcoes.PastaDeTrabalho.empty() ? std::wstring() : Completo(opcoes.PastaDeTrabalho);

  STARTUPINFOEXW inicio{};
  inicio.StartupInfo.cb = sizeof inicio;
  std::optional<Tubo> entrada, saida, erros;
  std::vector<char> atributos;
  HANDLE herdadas[3];
  DWORD bandeiras = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  if (opcoes.Tubos) {
    entrada.emplace(true, contexto);
    saida.emplace(false, contexto);
    erros.emplace(false, contexto);
    inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    inicio.StartupInfo.hStdInput = herdadas[0] = entrada->dele.h;
    inicio.StartupInfo.hStdOutput = herdadas[1] = saida->dele.h;
    inicio.StartupInfo.hStdError = herdadas[2] = erros->dele.h;
    // Exactly these three are inherited, not whatever another thread has
    // made inheritable meanwhile (which would keep its pipes open in here).
    SIZE_T tamanho = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &tamanho);
    atributos.resize(tamanho);
    inicio.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(atributos.data());
    if (!InitializeProcThreadAttributeList(inicio.lpAttributeList, 1, 0, &tamanho)) FalhaDoWindows(contexto);
    if (!UpdateProcThreadAttribute(inicio.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herdadas,
                                   sizeof herdadas, nullptr, nullptr)) {
      DeleteProcThreadAttributeList(inicio.lpAttributeList);
      FalhaDoWindows(contexto);
    }
    // Its output comes here: a console program needs no window of its own.
    bandeiras |= CREATE_NO_WINDOW;
  }

  auto sistema = std::make_unique<Sistema>();
  if (opcoes.GrupoProprio) {
    sistema->trabalho.h = CreateJobObjectW(nullptr, nullptr);
    if (!sistema->trabalho.h) FalhaDoWindows(contexto);
  }

  PROCESS_INFORMATION iniciado{};
  const BOOL ok = CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, opcoes.Tubos ? TRUE : FALSE,
                                 bandeiras, nullptr, pasta.empty() ? nullptr : pasta.c_str(),
                                 &inicio.StartupInfo, &iniciado);
  const DWORD erro = GetLastError();
  if (inicio.lpAttributeList) DeleteProcThreadAttributeList(inicio.lpAttributeList);
  if (!ok) FalhaDoWindows(erro, contexto);
  sistema->processo.h = iniciado.hProcess;
  Alca linhaDeExecucao(iniciado.hThread);
  // The child runs only once it is in its job, so that all it starts is too.
  if (sistema->trabalho.h && !AssignProcessToJobObject(sistema->trabalho.h, iniciado.hProcess)) {
    const DWORD falhou = GetLastError();
    TerminateProcess(iniciado.hProcess, kCodigoDeMorto);
    FalhaDoWindows(falhou, contexto);
  }
  if (ResumeThread(linhaDeExecucao.h) == static_cast<DWORD>(-1)) {
    const DWORD falhou = GetLastError();
    TerminateProcess(iniciado.hProcess, kCodigoDeMorto);
    FalhaDoWindows(falhou, contexto);
  }

  std::unique_ptr<Processo> processo(new Processo);
  processo->id_ = static_cast<int>(iniciado.dwProcessId);
  processo->grupo_ = opcoes.GrupoProprio;
  processo->sistema_ = std::move(sistema);
  if (opcoes.Tubos) {
    // The child's ends close here, so its exit is the end of our streams.
    processo->tubos_ = std::make_unique<Tubos>(entrada->nosso.Tomar(), saida->nosso.Tomar(), erros->nosso.Tomar(),
                                               opcoes.Programa);
  }
  return processo;
}

// Releases the handles only: the child, and its job, go on.
Processo::~Processo() = default;

FluxoDeLeitura& Processo::Saida() {
  if (!tubos_) throw Falha(TipoDeFalha::Outra, "o processo foi iniciado sem tubos");
  return tubos_->saida;
}

FluxoDeLeitura& Processo::Erros() {
  if (!tubos_) throw Falha(TipoDeFalha::Outra, "o processo foi iniciado sem tubos");
  return tubos_->erros;
}

void Processo::FecharEntrada() {
  if (!tubos_) throw Falha(TipoDeFalha::Outra, "o processo foi iniciado sem tubos");
  if (!tubos_->entrada) return;
  HANDLE alca = std::exchange(tubos_->entrada, nullptr);
  if (!CloseHandle(alca)) FalhaDoWindows("fechar a entrada do processo " + std::to_string(id_));
}

bool Processo::Colher(bool bloquear) {
  if (codigo_) return true;
  const DWORD resultado = WaitForSingleObject(sistema_->processo.h, bloquear ? INFINITE : 0);
  if (resultado == WAIT_TIMEOUT) return false;
  if (resultado != WAIT_OBJECT_0) FalhaDoWindows("esperar o processo " + std::to_string(id_));
  DWORD codigo = 0;
  if (!GetExitCodeProcess(sistema_->processo.h, &codigo)) FalhaDoWindows("esperar o processo " + std::to_string(id_));
  codigo_ = static_cast<int>(codigo);
  return true;
}

bool Processo::Esperar(std::chrono::milliseconds limite) {
  using Relogio = std::chrono::steady_clock;
  const auto ate = Relogio::now() + limite;
  for (;;) {
    if (Colher(false)) return true;
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(ate - Relogio::now());
    if (resta.count() <= 0) return false;
    const DWORD ms = static_cast<DWORD>(std::min<int64_t>(resta.count(), 60'000));
    const DWORD resultado = WaitForSingleObject(sistema_->processo.h, ms);
    if (resultado == WAIT_FAILED) FalhaDoWindows("esperar o processo " + std::to_string(id_));
  }
}

void Processo::MatarArvore() {
  const std::string contexto = "matar o processo " + std::to_string(id_);
  if (grupo_) {
    // The job holds whatever the child started, also after the child has
    // ended; a job with nobody left in it is no failure.
    if (!TerminateJobObject(sistema_->trabalho.h, kCodigoDeMorto)) FalhaDoWindows(contexto);
    return;
  }
  if (Colher(false)) return;
  if (!TerminateProcess(sistema_->processo.h, kCodigoDeMorto)) {
    const DWORD erro = GetLastError();
    // Ended meanwhile: the system refuses to end it again.
    if (WaitForSingleObject(sistema_->processo.h, 0) == WAIT_OBJECT_0) return;
    FalhaDoWindows(erro, contexto);
  }
}
