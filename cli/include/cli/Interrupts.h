#pragma once

namespace norvale {

// Makes SIGINT, SIGTERM and SIGHUP end the program at once with status 128 + the signal number,
// leaving no temporary file of the output in progress and starting no further file. Ignores
// SIGXFSZ, so a file-size limit fails the write of that one file (EFBIG) and the run goes on.
// A signal that was ignored when the program started stays ignored, as under nohup.
void InstallInterruptHandlers();

}  // namespace norvale
