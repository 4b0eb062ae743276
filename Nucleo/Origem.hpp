// Origem: where the updates of one game folder come from (an address, kept
// exactly as found) and how to open the download source on it. Immutable; safe
// to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Atualizacao/IFonte.hpp"

class Origem {
 public:
  explicit Origem(std::string url) : Url(std::move(url)) {}

  // The origin's address, neither trimmed nor validated.
  const std::string Url;

  // True when `Url` does not begin with "http://" or "https://" (any letter case).
  bool EhPasta() const;
  // A new download source on `Url` (5 connections per server); the caller owns
  // it. Fails with `EnderecoRecusado` for a text that is no address, or an
  // address that the download source refuses.
  std::unique_ptr<IFonte> Abrir() const;

  // The option's value when present and not empty; else the "atualizacao"
  // member of the folder's launcher.json; else the publisher's endpoint.
  // Never fails.
  static Origem Achar(const std::string& pasta, const std::optional<std::string>& opcao);
  // The longest launcher.json that `Achar` reads; a longer one counts as
  // unreadable. The file names one address.
  static constexpr int64_t kMaiorLauncherJson = 1 << 20;
  // The publisher's update endpoint: the site root + "/atualizacao/".
  static std::string DoEditor();

  bool operator==(const Origem& outra) const { return Url == outra.Url; }
  // "Origem { Url = ..., EhPasta = False }"
  std::string Texto() const;
};

template <>
struct std::hash<Origem> {
  size_t operator()(const Origem& origem) const noexcept {
    return std::hash<std::string>()("Origem") ^ (std::hash<std::string>()(origem.Url) << 1);
  }
};
