#include "Plataforma/Exibicao.hpp"

#include <windows.h>

namespace Exibicao {

std::unique_ptr<Conexao> Conectar() {
  // A desktop is there for every process of an interactive logon; what can
  // have none is a process on a window station that nobody sees (a service,
  // a scheduled task run without a logon), where a window would open unseen.
  HWINSTA estacao = GetProcessWindowStation();
  if (!estacao) return nullptr;
  USEROBJECTFLAGS bandeiras{};
  if (!GetUserObjectInformationW(estacao, UOI_FLAGS, &bandeiras, sizeof bandeiras, nullptr)) return nullptr;
  if ((bandeiras.dwFlags & WSF_VISIBLE) == 0) return nullptr;
  // A system whose display driver is missing (a compatibility layer without
  // its display server) still reports a screen, but makes no window: a
  // hidden one, made and destroyed at once, tells.
  HWND prova = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!prova) return nullptr;
  DestroyWindow(prova);
  // Nothing has to be held open meanwhile: the desktop outlives this process.
  return std::make_unique<Conexao>();
}

std::optional<PontoNaTela> Cursor() {
  POINT ponto;
  if (!GetCursorPos(&ponto)) return std::nullopt;
  return PontoNaTela{static_cast<int>(ponto.x), static_cast<int>(ponto.y)};
}

}  // namespace Exibicao
