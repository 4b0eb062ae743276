// Runs a piece of a test with a small file system of its own mounted on a
// folder, so that writing there fails as on a full disk (ENOSPC) once
// `bytes` are in use.
//
// `corpo` runs in a child process (see NoFilho.hpp for how its results come
// back and what it may do) that has a mount table of its own: the mount is
// seen by that process and the programs it starts, and goes away with them.
// The folder must exist. Where no file system can be mounted (no
// privileges, a container that forbids it) the calling test is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

void DiscoPequeno(const std::string& pasta, int64_t bytes, const std::function<void()>& corpo);
