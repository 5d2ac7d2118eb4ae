// CommandOne: a per-item job that runs an external program on the item. Its
// command template names the program and its arguments; tags such as
// <IN_FILE_FULL> or <OUT_FILE_PATH> stand for parts of the item's input and
// output paths. The template is split into words first (double or single
// quotes keep blanks inside one word), then the tags of each word are
// replaced, so a path becomes part of exactly one argument whatever it holds.
// The program runs from that argument vector, never through a shell: there is
// no redirection, pipe or expansion. Each worker runs its own clone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pipeline/processor.h"

namespace orlix {

class CommandOne : public ProcessOne {
 public:
  CommandOne() = default;
  explicit CommandOne(std::string command) : commandTemplate(std::move(command)) {}

  std::unique_ptr<ProcessOne> clone() const override;
  // 1 when the program ran and exited with status 0; 0 for an empty
  // template, a program that could not start or any other end.
  int run() override;

  // The argument vector run() would use for this job's index, input and
  // output.
  std::vector<std::string> arguments() const;

  std::string commandTemplate;
};

}  // namespace orlix
