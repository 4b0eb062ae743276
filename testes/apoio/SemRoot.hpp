// Runs a piece of a test without root's privileges, where permission bits
// stop the system as they stop an ordinary user.
//
// As root, `corpo` runs in a child process that has switched to the user and
// group "nobody" (65534, with no supplementary groups). Its failed assertions
// and any exception that leaves it come back as failures of the calling test,
// and a skip inside it skips the calling test. When the switch is impossible
// the calling test is skipped. Not as root, `corpo` runs in place.
//
// The child sees the files of the test as "nobody" does: the test makes its
// fixture folder reachable first (for instance mode 0777 on its temporary
// folder). The child is forked from a test process that may have threads, so
// `corpo` only does the test's own work (files, platform calls) and must not
// wait for locks that another thread might have held at that moment.
//
// Like GTEST_SKIP, a skip returns only from SemRoot: a test that goes on after
// it checks `IsSkipped()` first.
#pragma once

#include <functional>

void SemRoot(const std::function<void()>& corpo);
