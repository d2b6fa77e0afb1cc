// The program's own standard streams.
#pragma once

namespace lumo::opsys {

// Makes standard output and standard error pass bytes through exactly as written, so
// that every line ends in a single line feed on every platform (the Windows C runtime
// would otherwise write each "\n" as "\r\n"). Standard input keeps its line-end
// handling. Call once at start, before anything is written; does nothing where the
// streams already pass bytes through.
void SetBinaryStdio();

}  // namespace lumo::opsys
