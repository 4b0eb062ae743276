// A folder that belongs to the running process for as long as the process
// holds it. Cleanup by another process (`ApagarSeLivre`) leaves a held folder
// alone and deletes a free one. The hold ends with the object, or with the
// process however it ends (a crash, a kill), so whatever an ended process
// left behind is free.
//
// On Linux the hold is an advisory lock on the folder itself, taken through a
// descriptor that programs started from here do not inherit; on Windows it is
// a handle on the folder, not inherited either, that lets no other opener
// delete or hold it. The folder holds nothing extra. A folder is only ever
// deleted by whoever holds it, so a cleaner never removes a folder that its
// owner has just made anew.
//
// The folder is private to the user: made with mode 0700 (on Windows, with an
// access list for the user alone), and an existing one is taken only when no
// other user could change it (see `Privada`).
//
// One object is used by one thread at a time; `ApagarSeLivre` and `Privada`
// are safe from any thread.
#pragma once

#include <cstdint>
#include <string>

class PastaDeProcesso {
 public:
  // Creates the folder (mode 0700) and its missing parents when missing, and
  // holds it. Raises `AcessoNegado` when the folder there is not private as
  // `Privada` requires, and a Falha when it cannot be made or held.
  explicit PastaDeProcesso(std::string caminho);
  ~PastaDeProcesso();  // lets go of the folder, which stays
  PastaDeProcesso(const PastaDeProcesso&) = delete;
  PastaDeProcesso& operator=(const PastaDeProcesso&) = delete;

  const std::string& Caminho() const { return caminho_; }
  // Deletes the folder with everything in it, then lets go of it. A failure
  // raises and the hold stays.
  void Apagar();

  // Deletes the folder at `caminho` with everything in it unless a process
  // holds it. True when it is gone (a missing one included), false when it is
  // held. Failures (a link in place of the folder, a refused deletion) raise.
  static bool ApagarSeLivre(const std::string& caminho);

  // Makes `caminho` a folder that only this user may change, or checks that
  // the one there is: a missing one is made with mode 0700 (its missing
  // parents as usual); an existing one must be the folder itself (not a
  // link), owned by this user, with no write access for group or others (on
  // Windows: no access list entry that lets anyone but the user, the system
  // and the administrators change what is in it).
  // Anything else raises `AcessoNegado` naming the folder and the reason: in
  // a folder that another user can change, a file may be swapped between
  // its writing and its use.
  static void Privada(const std::string& caminho);

 private:
  std::string caminho_;
  intptr_t fd_ = -1;  // a descriptor, or a handle where the system has those
};
