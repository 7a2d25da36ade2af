// Processes that hold the sa password (the server program, the admin and query tools) call this first
// thing, so that no core dump of theirs carries the password to disk.
#pragma once

namespace sqlserver {

// Sets the core file size limit to 0 and marks the process not dumpable (which also covers a core
// pattern that pipes dumps to a collector, and keeps other processes of the user from reading its
// memory). False when either could not be done.
bool disableCoreDumps();

} // namespace sqlserver
