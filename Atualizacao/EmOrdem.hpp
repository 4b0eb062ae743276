// EmOrdem: runs jobs 0 … n-1 on a few threads at once while the calling thread
// sees their progress as if they had run one after another.
//
// `trabalho(i, avisar)` does job i on a worker thread; each `avisar(evento)`
// queues one progress event of that job. The calling thread hands the events
// to `consumir(i, evento)` in job order (every event of job 0, then of job 1,
// …), each event of a job in the order it was queued, and job i+1's only once
// job i has ended. So reports made from `consumir` keep the order and the
// values that one thread doing the jobs in turn would give them, and a sink
// that expects one thread keeps getting one.
//
// Jobs start in index order. When a job fails, no later job starts and the
// later ones that run stop at their next `avisar` (which then throws a private
// marker that `trabalho` must let through); earlier jobs go on, since one of
// them may fail too. Once every worker has ended, the failure of the first
// job in index order that failed is raised, after `consumir` has seen that
// job's events up to its failure; later jobs' events are dropped. A failure of
// `consumir` stops every job and is raised once the workers have ended.
//
// `trabalho` runs on several threads at once: what it shares must be safe for
// that. `consumir` runs on the calling thread only.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

template <class Evento>
class EmOrdem {
 public:
  template <class Trabalho, class Consumir>
  static void Rodar(size_t n, size_t limite, Trabalho&& trabalho, Consumir&& consumir) {
    if (n == 0) return;
    Estado estado(n);
    std::exception_ptr doConsumidor;
    {
      std::vector<std::jthread> trabalhadores;
      const size_t quantos = std::min(std::max<size_t>(limite, 1), n);
      for (size_t t = 0; t < quantos; ++t) {
        trabalhadores.emplace_back([&] { Trabalhar(estado, trabalho); });
      }
      try {
        Acompanhar(estado, consumir);
      } catch (...) {
        doConsumidor = std::current_exception();
        std::lock_guard trava(estado.mutex);
        estado.parar = true;
      }
    }  // every worker has ended here
    if (doConsumidor) std::rethrow_exception(doConsumidor);
    if (estado.falhou < n) std::rethrow_exception(estado.erros[estado.falhou]);
  }

 private:
  struct Parado {};  // thrown by `avisar` into a job that must stop

  struct Estado {
    explicit Estado(size_t n) : eventos(n), acabou(n, false), erros(n) {}
    std::mutex mutex;  // guards everything below
    std::condition_variable cv;
    std::vector<std::vector<Evento>> eventos;
    std::vector<bool> acabou;
    std::vector<std::exception_ptr> erros;
    size_t proximo = 0;                   // the next job to start
    size_t falhou = static_cast<size_t>(-1);  // the first job in index order that failed
    bool parar = false;                   // the consumer failed: everything stops
  };

  template <class Trabalho>
  static void Trabalhar(Estado& estado, Trabalho& trabalho) {
    for (;;) {
      size_t i;
      {
        std::lock_guard trava(estado.mutex);
        if (estado.parar || estado.proximo >= estado.eventos.size() || estado.proximo > estado.falhou) return;
        i = estado.proximo++;
      }
      auto avisar = [&estado, i](Evento evento) {
        std::lock_guard trava(estado.mutex);
        if (estado.parar || i > estado.falhou) throw Parado{};
        estado.eventos[i].push_back(std::move(evento));
        estado.cv.notify_all();
      };
      std::exception_ptr erro;
      try {
        trabalho(i, avisar);
      } catch (const Parado&) {
      } catch (...) {
        erro = std::current_exception();
      }
      std::lock_guard trava(estado.mutex);
      if (erro) {
        estado.erros[i] = erro;
        estado.falhou = std::min(estado.falhou, i);
      }
      estado.acabou[i] = true;
      estado.cv.notify_all();
    }
  }

  template <class Consumidor>
  static void Acompanhar(Estado& estado, Consumidor& consumir) {
    for (size_t i = 0; i < estado.eventos.size(); ++i) {
      for (size_t k = 0;; ++k) {
        std::unique_lock trava(estado.mutex);
        estado.cv.wait(trava, [&] { return estado.eventos[i].size() > k || estado.acabou[i]; });
        if (estado.eventos[i].size() <= k) {
          if (estado.erros[i]) return;
          break;
        }
        Evento evento = std::move(estado.eventos[i][k]);
        trava.unlock();
        consumir(i, std::move(evento));
      }
      std::lock_guard trava(estado.mutex);
      estado.eventos[i] = {};
    }
  }
};
