// Tarefas: a small pool of background threads that runs tasks, and the handle
// of one task (`Tarefas::Tarefa`), which completes when the task has returned
// and carries the failure it ended with.
//
// The pool starts threads on demand (a task never waits for a busy one while
// fewer than the pool's limit exist) and keeps them until the process ends;
// nobody destroys it, so a task still running at exit does not meet a torn-down
// pool. Everything here is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class Tarefas {
  struct Piscina;

 public:
  class Tarefa {
   public:
    // True once the task has returned (normally or with a failure).
    bool Terminou() const;
    // Waits for the end; raises the task's failure, if any.
    void Esperar() const;
    // Waits at most `limite`: false when the task still runs; once it has
    // ended, raises its failure, if any, else true.
    bool Esperar(std::chrono::milliseconds limite) const;
    // The task's failure (null while running or when it returned normally).
    std::exception_ptr Erro() const;

   private:
    friend struct Piscina;
    void Concluir(std::exception_ptr erro);

    mutable std::mutex trava_;
    mutable std::condition_variable fim_;
    bool terminou_ = false;
    std::exception_ptr erro_;
  };

  // Queues `trabalho` on the pool and returns its handle at once.
  static std::shared_ptr<Tarefa> Iniciar(std::function<void()> trabalho);

 private:
  static Piscina& DoProcesso();
};
