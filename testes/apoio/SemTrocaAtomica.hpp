// Runs a piece of a test where the file system cannot exchange two names in
// one step, as some file systems cannot: renameat2 with RENAME_EXCHANGE
// answers "invalid argument" (EINVAL), while every other rename still works.
//
// `corpo` runs in a child process (see NoFilho.hpp for how its results come
// back and what it may do) under a system-call filter that only that process
// carries. Where no such filter can be set (not x86-64 Linux, filters
// refused), the calling test is skipped.
#pragma once

#include <functional>

void SemTrocaAtomica(const std::function<void()>& corpo);
