// Nothing that the launcher loads on Windows writes chatter to standard error,
// which a program of the window's subsystem mostly does not have: nothing is
// diverted here.
#include "Plataforma/ErrosFiltrados.hpp"

struct ErrosFiltrados::Estado {};

ErrosFiltrados::ErrosFiltrados(std::vector<std::string> descartadas) {}

ErrosFiltrados::~ErrosFiltrados() = default;
