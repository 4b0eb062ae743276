// Runs a piece of a test in a child process, so that it may change what the
// whole process is (its user, what the system lets it do) without touching
// the test process.
//
// The child is forked; it first runs `preparar`, which returns a reason to
// skip when the change cannot be made (the calling test is then skipped), and
// then `corpo`. Failed assertions of `corpo` and any exception that leaves it
// come back as failures of the calling test, and a skip inside it skips the
// calling test. The child is forked from a test process that may have
// threads, so both only do the test's own work (files, platform calls, threads
// of their own) and must not wait for locks that another thread might have
// held at that moment.
//
// Like GTEST_SKIP, a skip returns only from NoFilho: a test that goes on after
// it checks `IsSkipped()` first.
#pragma once

#include <functional>
#include <optional>
#include <string>

void NoFilho(const std::function<std::optional<std::string>()>& preparar, const std::function<void()>& corpo);

// Runs `corpo(0)` in this process and `corpo(1)` to `corpo(quantos - 1)` in
// forked children at the same time, and returns once every child has ended.
// What fails in a child is not reported: the caller checks what the children
// left behind. The same care about locks as for `NoFilho` applies.
void EmVariosProcessos(int quantos, const std::function<void(int)>& corpo);
