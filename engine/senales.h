// SIGINT and SIGTERM for the front ends: they end the agent cleanly, a run
// in progress finishing its current event first.
//
// On POSIX systems the signals stay blocked in every thread, the database
// engine's included (threads inherit the mask), and one thread of ours waits
// for them: a signal then never lands in the engine in the middle of its
// work, and the engine's own handler, which would shut the engine down under
// the agent's feet (its connections then hang on close), never runs.
#pragma once

#include <functional>

namespace engine {

// Before any other thread exists (before the first connection).
void bloquearSenalesDeCierre();
// From then on `alRecibir` is called, on a thread of its own, for every
// SIGINT or SIGTERM. Call once.
void esperarSenalesDeCierre(std::function<void()> alRecibir);

}  // namespace engine
