// The command line: "-name", "--name", "-name=value", a text flag's value as the next argument,
// an on/off flag alone or with "=true"/"=false"; reading stops at the first non-flag argument.
#pragma once

#include <string>
#include <vector>

struct Flags {
  std::string shots;
  bool build = false;
  bool all = false;
};

struct FlagResult {
  enum { ok, help, version, bad } outcome = ok;
  Flags values;
  std::string error;  // for bad: the error line
};

// args excludes the program's path; allDefault is the build-time default of "all".
FlagResult parseFlags(const std::vector<std::string>& args, bool allDefault);

// The usage text: every flag with its default and usage text.
std::string usage(const std::string& program, bool allDefault);
