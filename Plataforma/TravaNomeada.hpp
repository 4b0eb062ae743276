// A lock that one process of this user holds at a time, found by its name:
// the single-instance guard of a game folder. It is an advisory lock on a file
// named after the lock (with '\' and '/' turned into '-') in the user's
// runtime folder. When the holder dies the system drops the lock, so a lock
// left behind by a crashed launcher is simply taken by the next one.
//
// The lock belongs to this object (not to a thread): a second object of the
// same name, in this process or another, is refused while the first holds it.
// Programs started from here do not inherit it. One object is used by one
// thread at a time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

class TravaNomeada {
 public:
  // Opens the lock, creating its file when missing; raises a Falha when the
  // runtime folder or the file cannot be opened. Does not take the lock.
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
  std::string caminho_;
  int fd_ = -1;
  bool tenho_ = false;
};
