#pragma once
// The exit status of a run whose command failed: 1, unless the command asked
// for another one (a wait that ran out of time ends with 124, as timeout(1)).

namespace velkran::exit_status {

// Makes a failure of the command end the program with `status`.
void set_failure_status(int status);

// The status a failed command ends the program with (1 unless set).
int failure_status();

}  // namespace velkran::exit_status
