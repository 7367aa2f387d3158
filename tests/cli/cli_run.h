#pragma once
// Programs of the build run as a user runs them: arguments, standard input,
// both outputs caught, killed after a deadline.
#include <functional>
#include <string>
#include <vector>

struct TRun {
  int code = -1;
  std::string out, err;
};

// Runs program with args and input on its standard input; env entries
// ("NAME=value") are added to the environment. Killed after timeoutMs. Once
// interruptWhen holds, it is sent the signal interrupt.
TRun RunProgram(const std::string& program, std::vector<std::string> args,
                const std::string& input = "", int timeoutMs = 60000,
                const std::vector<std::string>& env = {}, std::function<bool()> interruptWhen = {},
                int interrupt = 0);
// The same for qbsetup-cli of this build.
TRun RunCli(std::vector<std::string> args, const std::string& input = "", int timeoutMs = 60000,
            std::function<bool()> interruptWhen = {}, int interrupt = 0);

bool Has(const std::string& text, const std::string& part);
