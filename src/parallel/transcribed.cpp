#include "parallel/transcribed.hpp"

namespace velkran::parallel {

Result<process::Outcome> run_transcribed(process::Command command) {
  console::Transcript* transcript = console::capturing();
  if (transcript == nullptr) return process::run(command);
  const bool out_to_transcript = command.out == process::Stream::Inherit;
  const bool err_to_transcript = command.err == process::Stream::Inherit;
  // Work running beside other work never reads the terminal.
  if (command.in == process::Stream::Inherit) command.in = process::Stream::Null;
  if (out_to_transcript) command.out = process::Stream::Capture;
  if (err_to_transcript) command.err = process::Stream::Capture;
  auto outcome = process::run(command);
  if (!outcome) return outcome;
  if (out_to_transcript) {
    transcript->add(console::Transcript::Stream::Out, outcome->out);
    outcome->out.clear();
  }
  if (err_to_transcript) {
    transcript->add(console::Transcript::Stream::Err, outcome->err);
    outcome->err.clear();
  }
  return outcome;
}

}  // namespace velkran::parallel
