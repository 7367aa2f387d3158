#pragma once
// Programs of the build run as a user runs them: arguments, standard input,
// both outputs caught, killed after a deadline.
#include <string>
#include <vector>

struct TRun {
  int code = -1;
  std::string out, err;
};

// Runs program with args and input on its standard input; env entries
// ("NAME=value") are added to the environment. Killed after timeoutMs.
TRun RunProgram(const std::string& program, std::vector<std::string> args,
                const std::string& input = "", int timeoutMs = 60000,
                const std::vector<std::string>& env = {});
// The same for qbsetup-cli of this build.
TRun RunCli(std::vector<std::string> args, const std::string& input = "", int timeoutMs = 60000);

bool Has(const std::string& text, const std::string& part);
