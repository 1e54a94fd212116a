// A head office and its branches, each branch's server behind a relay of its
// own (a WAN link each), for the measurements of bench_fase_b:
//   sucursales   one run of the head office's agent with K branches, for K in
//                1, 4, 8 and 16 (each branch a worker of its own; 16 at the
//                default of 8 at once; 8 one after the other, as before):
//                its time and its ratio to one branch's
//   memoria      one run of 16 branches with 500 events each: the resident
//                size of the process at the start, halfway and at the end
//   atraso       a backlog drained by the service's runs one after the other,
//                as its timer starts them: the time to drain against the
//                time the runs themselves took
#pragma once

#include <string>

namespace bench {

// N receipts of 5 lines per branch, at `retardoMs` each way. Answers false
// when a run did not send everything.
bool medirSucursales(const std::string& host, int recibos, int retardoMs);

// `eventos` receipts of one line for each of `sucursales` branches, all at once.
bool medirMemoria(const std::string& host, int sucursales, int eventos, int retardoMs);

// `eventos` receipts for one branch, drained at the default batch.
bool medirAtraso(const std::string& host, int eventos, int retardoMs);

}  // namespace bench
