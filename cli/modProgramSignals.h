#pragma once

namespace kestrix::ProgramSignals {

// Sets up the signal handling the kestrix program gives what its modes need (CMode::Needs),
// once each: the libraries install none, so only the program's start-up calls this.
//   kMappedReads: the SIGBUS handler that mapped reads of a file cut short need
//     (EnableMappedReads).
//   kDumpOutput: SIGXFSZ ignored, so that a file-size limit fails a dump's write with EFBIG
//     instead of ending the process; and on SIGTERM, SIGINT and SIGHUP (those not ignored)
//     the dumps' named temporary files removed before the signal goes on as before.
void Prepare(unsigned needs);

}  // namespace kestrix::ProgramSignals
