#include "apoio/Nginx.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "Plataforma/Processo.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPrograma = "/usr/sbin/nginx";

// A port the system handed out for a moment. Another process may take it
// before nginx binds it; starting then fails and is tried again.
int PortaLivre() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  endereco.sin_port = 0;
  socklen_t tamanho = sizeof endereco;
  if (bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
    int erro = errno;
    close(fd);
    throw std::system_error(erro, std::generic_category(), "porta livre");
  }
  close(fd);
  return ntohs(endereco.sin_port);
}

bool Atende(int porta) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  endereco.sin_port = htons(static_cast<uint16_t>(porta));
  bool atende = connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
  close(fd);
  return atende;
}

std::string LerSeHouver(const fs::path& caminho) {
  std::error_code erro;
  if (!fs::exists(caminho, erro)) return {};
  return LerArquivo(caminho);
}

// nginx quotes strings with double quotes; backslash escapes inside them.
std::string Aspas(const fs::path& caminho) {
  std::string texto = "\"";
  for (char c : caminho.string()) {
    if (c == '"' || c == '\\') texto += '\\';
    texto += c;
  }
  return texto + "\"";
}

std::vector<std::string_view> Campos(std::string_view linha) {
  std::vector<std::string_view> campos;
  for (;;) {
    auto tab = linha.find('\t');
    campos.push_back(linha.substr(0, tab));
    if (tab == std::string_view::npos) return campos;
    linha.remove_prefix(tab + 1);
  }
}

// "1700000000.123": the log writes seconds with a point, whatever the locale.
double Numero(std::string_view texto) {
  double numero = 0;
  auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), numero);
  if (erro != std::errc() || fim != texto.data() + texto.size()) {
    throw std::runtime_error("número estranho no log de acessos do nginx: " + std::string(texto));
  }
  return numero;
}

}  // namespace

Nginx::Nginx(fs::path pasta, std::string limite) : pasta_(fs::absolute(std::move(pasta))), limite_(std::move(limite)) {
  fs::create_directories(trabalho_ / "temp");
  Subir(true);
}

Nginx::~Nginx() {
  try {
    Parar();
  } catch (...) {
  }
}

std::string Nginx::Base() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/"; }

void Nginx::Iniciar() {
  if (!processo_) Subir(false);
}

void Nginx::Parar() {
  if (!processo_) return;
  // nginx notes a request just after the client has the whole answer; a
  // quick stop (SIGTERM) lets that line out, a kill might not. Transfers
  // still running are cut either way.
  kill(processo_->Id(), SIGTERM);
  if (!processo_->Esperar(5s)) {
    processo_->MatarArvore();
    processo_->Esperar();
  }
  processo_.reset();
}

void Nginx::EscreverConfiguracao() const {
  const fs::path& t = trabalho_.Caminho();
  std::string c;
  // As root, nginx would hand the work to "nobody", who may not read the
  // test's files; one process in the foreground keeps the test's rights.
  if (geteuid() == 0) c += "user root;\n";
  c += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
  c += "pid " + Aspas(t / "nginx.pid") + ";\n";
  c += "error_log " + Aspas(t / "erros.log") + " info;\n";
  c += "events { worker_connections 512; }\n";
  c += "http {\n";
  c += "  default_type application/octet-stream;\n";
  // Without a buffer each line is written as its request ends.
  c += "  log_format teste escape=default '$request_method\\t$request_uri\\t$status\\t$body_bytes_sent\\t$http_range\\t$msec\\t$request_time';\n";
  c += "  access_log " + Aspas(t / "acessos.log") + " teste;\n";
  for (const char* tipo : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    c += std::string("  ") + tipo + "_temp_path " + Aspas(t / "temp" / tipo) + ";\n";
  }
  c += "  server {\n";
  c += "    listen 127.0.0.1:" + std::to_string(porta_) + ";\n";
  c += "    server_name localhost;\n";
  c += "    root " + Aspas(pasta_) + ";\n";
  if (!limite_.empty()) c += "    limit_rate " + limite_ + ";\n    sendfile_max_chunk 8k;\n";
  c += "  }\n";
  c += "}\n";
  EscreverArquivo(t / "nginx.conf", c);
}

void Nginx::Subir(bool portaNova) {
  const fs::path& t = trabalho_.Caminho();
  std::string motivo;
  for (int tentativa = 0; tentativa < 5; ++tentativa) {
    if (portaNova) porta_ = PortaLivre();
    EscreverConfiguracao();
    std::error_code erro;
    fs::remove(t / "nginx.pid", erro);
    auto antes = LerSeHouver(t / "erros.log").size();

    OpcoesDeProcesso opcoes;
    opcoes.Programa = kPrograma;
    opcoes.Argumentos = {"-p", t.string() + "/", "-c", (t / "nginx.conf").string(), "-e", (t / "erros.log").string()};
    opcoes.GrupoProprio = true;
    auto processo = Processo::Iniciar(opcoes);

    // nginx writes its pid file once its port is bound; the port answering
    // alone could be some other process that took it first.
    auto ate = std::chrono::steady_clock::now() + 15s;
    bool pronto = false;
    while (std::chrono::steady_clock::now() < ate && !processo->Terminou()) {
      auto pid = LerSeHouver(t / "nginx.pid");
      if (!pid.empty() && std::stoi(pid) == processo->Id() && Atende(porta_)) {
        pronto = true;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    if (pronto) {
      processo_ = std::move(processo);
      return;
    }
    if (!processo->Terminou()) {
      processo->MatarArvore();
      processo->Esperar();
    }
    motivo = LerSeHouver(t / "erros.log").substr(antes);
    if (!portaNova || motivo.find("Address already in use") == std::string::npos) break;
  }
  throw std::runtime_error("o nginx não subiu na porta " + std::to_string(porta_) + ":\n" + motivo);
}

std::vector<Nginx::Acesso> Nginx::Acessos(std::size_t ao_menos) const {
  auto ate = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    std::vector<Acesso> acessos;
    std::string texto = LerSeHouver(trabalho_ / "acessos.log");
    std::string_view resto(texto);
    // A line still being written has no end yet and is left for later.
    for (auto fim = resto.find('\n'); fim != std::string_view::npos; fim = resto.find('\n')) {
      auto campos = Campos(resto.substr(0, fim));
      resto.remove_prefix(fim + 1);
      if (campos.size() != 7) throw std::runtime_error("linha estranha no log de acessos do nginx");
      Acesso acesso;
      acesso.Metodo = campos[0];
      acesso.Caminho = campos[1];
      acesso.Estado = std::stoi(std::string(campos[2]));
      acesso.Bytes = std::stoll(std::string(campos[3]));
      if (campos[4] != "-") acesso.Intervalo = campos[4];
      acesso.Fim = Numero(campos[5]);
      acesso.Inicio = acesso.Fim - Numero(campos[6]);
      acessos.push_back(std::move(acesso));
    }
    if (acessos.size() >= ao_menos || std::chrono::steady_clock::now() >= ate) return acessos;
    std::this_thread::sleep_for(10ms);
  }
}

std::string Nginx::Erros() const { return LerSeHouver(trabalho_ / "erros.log"); }
