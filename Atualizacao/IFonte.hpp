// IFonte: the download source as its users hold it. `FonteHttp` is the one
// implementation; tests may put a fake in its place to force faults.
//
// `Ler` and `Baixar` may run concurrently on one source (the update runs four
// downloads at once). Destroying the source releases it: it is destroyed once,
// after the last operation has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Cancelamento.hpp"

class IFonte {
 public:
  virtual ~IFonte() = default;

  // The whole body of the file at `caminho` (relative, '/'-separated, below the
  // source's base address). A body longer than `limite` bytes fails with
  // `DadosRecusados` as soon as that shows, before it is held whole.
  virtual std::string Ler(const std::string& caminho, int64_t limite, const Cancelamento& cancelamento) = 0;

  // Downloads the file at `caminho` to `destino`, resuming from `destino` +
  // ".parte" when one exists. On success `destino` holds exactly `esperado`
  // bytes. `progresso` receives signed deltas of the bytes held, from the
  // thread carrying the transfer; over a completed call they add up to
  // `esperado` minus the part file's length at the start.
  virtual void Baixar(const std::string& caminho, const std::string& destino, int64_t esperado,
                      const std::function<void(int64_t)>& progresso,
                      const Cancelamento& cancelamento) = 0;

  // `Baixar`, and on success `copia` holds the bytes now at `destino` too
  // (whatever it held before is dropped; its room may be reused), so that a
  // caller who checks them need not read the file again. This version reads
  // the file back; a source that has the bytes in hand as they arrive keeps
  // them instead.
  virtual void BaixarComCopia(const std::string& caminho, const std::string& destino, int64_t esperado,
                              const std::function<void(int64_t)>& progresso, const Cancelamento& cancelamento,
                              std::string& copia) {
    Baixar(caminho, destino, esperado, progresso, cancelamento);
    copia = Arquivos::LerTudo(destino, esperado);
  }
};
