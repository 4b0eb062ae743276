// Runs a piece of a test where the system refuses to delete files, as
// another system refuses to delete a program that is running: every call that
// unlinks a file fails with "permission denied" (EACCES), while moving files
// and removing empty folders still work.
//
// `corpo` runs in a child process (see NoFilho.hpp for how its results come
// back and what it may do) under a system-call filter that only that process
// carries. Where no such filter can be set (not x86-64 Linux, filters
// refused), the calling test is skipped.
#pragma once

#include <functional>

void SemApagarArquivos(const std::function<void()>& corpo);
