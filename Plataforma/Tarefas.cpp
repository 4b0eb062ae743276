#include "Plataforma/Tarefas.hpp"

#include <deque>
#include <thread>
#include <utility>

// Enough for the workflow's run, its progress deliveries and the screen's
// background work at once; more tasks than this wait in the queue.
static constexpr int kLimiteDeLinhas = 32;

struct Tarefas::Piscina {
  struct Item {
    std::function<void()> trabalho;
    std::shared_ptr<Tarefa> tarefa;
  };

  void Enviar(Item item) {
    std::unique_lock trava(trava_);
    fila_.push_back(std::move(item));
    if (fila_.size() > static_cast<size_t>(livres_) && linhas_ < kLimiteDeLinhas) {
      ++linhas_;
      ++livres_;
      std::thread([this] { Servir(); }).detach();
    }
    trava.unlock();
    tem_.notify_one();
  }

  void Servir() {
    for (;;) {
      Item item;
      {
        std::unique_lock trava(trava_);
        tem_.wait(trava, [this] { return !fila_.empty(); });
        item = std::move(fila_.front());
        fila_.pop_front();
        --livres_;
      }
      std::exception_ptr erro;
      try {
        item.trabalho();
      } catch (...) {
        erro = std::current_exception();
      }
      // The closure goes before the handle completes, so whoever waits on the
      // task sees everything it held released.
      item.trabalho = nullptr;
      item.tarefa->Concluir(erro);
      item.tarefa.reset();
      std::lock_guard trava(trava_);
      ++livres_;
    }
  }

  std::mutex trava_;
  std::condition_variable tem_;
  std::deque<Item> fila_;
  int linhas_ = 0;
  int livres_ = 0;
};

Tarefas::Piscina& Tarefas::DoProcesso() {
  // Never destroyed: its threads may still run while the process ends.
  static Piscina* piscina = new Piscina;
  return *piscina;
}

bool Tarefas::Tarefa::Terminou() const {
  std::lock_guard trava(trava_);
  return terminou_;
}

void Tarefas::Tarefa::Esperar() const {
  std::unique_lock trava(trava_);
  fim_.wait(trava, [this] { return terminou_; });
  if (erro_) std::rethrow_exception(erro_);
}

bool Tarefas::Tarefa::Esperar(std::chrono::milliseconds limite) const {
  std::unique_lock trava(trava_);
  if (!fim_.wait_for(trava, limite, [this] { return terminou_; })) return false;
  if (erro_) std::rethrow_exception(erro_);
  return true;
}

std::exception_ptr Tarefas::Tarefa::Erro() const {
  std::lock_guard trava(trava_);
  return erro_;
}

void Tarefas::Tarefa::Concluir(std::exception_ptr erro) {
  {
    std::lock_guard trava(trava_);
    erro_ = std::move(erro);
    terminou_ = true;
  }
  fim_.notify_all();
}

std::shared_ptr<Tarefas::Tarefa> Tarefas::Iniciar(std::function<void()> trabalho) {
  auto tarefa = std::make_shared<Tarefa>();
  DoProcesso().Enviar({std::move(trabalho), tarefa});
  return tarefa;
}
