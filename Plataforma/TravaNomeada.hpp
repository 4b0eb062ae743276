// A lock that one process of this user holds at a time, found by its name:
// the single-instance guard of a game folder. On Windows it is the system's
// named mutex of that name (a "Local\" name is one for the user's logon); on
// Linux an advisory lock on a file named after the lock (with '\' and '/'
// turned into '-') in the user's runtime folder. When the holder dies the
// system lets the lock go (a mutex left abandoned counts as taken by the next
// one), so a lock left behind by a crashed launcher is simply taken anew.
//
// The lock belongs to this object: a second object of the same name, in this
// process or another, is refused while the first holds it. Programs started
// from here do not inherit it. One object is used by one thread, which takes
// and lets go the lock (a mutex belongs to the thread that took it).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

class TravaNomeada {
 public:
  // Opens the lock, creating it (its file, its mutex) when missing; raises a
  // Falha when it cannot be opened. Does not take the lock.
  explicit TravaNomeada(std::string_view nome);
  ~TravaNomeada();  // releases the lock when held
  TravaNomeada(const TravaNomeada&) = delete;
  TravaNomeada& operator=(const TravaNomeada&) = delete;

  // Takes the lock, waiting at most `espera` for its holder to let go
  // (0: one bare try). True when it is held now.
  bool Tentar(std::chrono::milliseconds espera);
  // Lets the lock go; nothing happens when it is not held.
  void Soltar();

 private:
  std::string caminho_;    // the lock file (Linux) or the mutex's name (Windows)
  int fd_ = -1;            // the lock file, open (Linux)
  void* mutex_ = nullptr;  // the mutex's handle (Windows)
  bool tenho_ = false;
};
