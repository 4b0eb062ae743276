// SemJanela: the headless mode. Runs one update of the workflow's folder
// without a window, printing progress lines and one summary line on standard
// output, and with `jogar` starts the game, echoes its output and reports how
// it ended (closing it with every process it started after `limite` seconds
// when `limite` is above 0).
//
// Called on the main thread, once per process, while start-up holds the
// folder's lock. Returns the exit code: 0 or 1. A run that ends with an
// unexpected failure (not one of the update's outcomes) is not caught here:
// that failure leaves SemJanela for start-up to report.
#pragma once

#include <cstdint>

class Trabalho;

int SemJanela(Trabalho& trabalho, bool verificar, bool jogar, int32_t limite);
