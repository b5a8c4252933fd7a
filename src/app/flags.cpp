// Reading the three flags, with the usual conventions of single-dash long flags.
#include "app/flags.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

// Arguments are matched left to right against one table, which also drives most of the usage text;
// help and version are handled outside it. Reading ends at the first argument that is no flag, at
// help or version, or at the first error, and the outcome says which. Values set before that point
// stay in the result, and a repeated flag keeps its last value.
struct FlagDef {
  const char* name;
  bool text;
  const char* usage;
};

const FlagDef defs[] = {
    {"all", false, "the all-games launcher: open on the list of games"},
    {"build", false, "start building at once (the game found or chosen before)"},
    {"shots", true, "render each screen into this folder as a PNG, then quit"},
};

// "-build", "--all=false", "-h": an argument that reads as one of our flags.
bool isFlagLike(const std::string& a) {
  if (a.size() < 2 || a[0] != '-') return false;
  std::string name = a.substr(a[1] == '-' ? 2 : 1);
  // Without "=", find gives npos and min keeps the whole name; "--all=false" is cut to "all".
  name.resize(std::min(name.find('='), name.size()));
  if (name == "h" || name == "help") return true;
  for (const auto& d : defs)
    if (name == d.name) return true;
  return false;
}

// Other spellings, such as "yes" or an empty value, return false and leave out untouched.
bool parseBool(const std::string& v, bool& out) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"})
    if (v == t) return out = true, true;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"})
    if (v == f) return out = false, true;
  return false;
}

}  // namespace

FlagResult parseFlags(const std::vector<std::string>& args, bool allDefault) {
  FlagResult r;
  r.values.all = allDefault;
  auto bad = [&](std::string e) {
    r.outcome = FlagResult::bad;
    r.error = std::move(e);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" counts as an ordinary argument and ends the flags too, with the outcome still ok.
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--" ends the flags
    std::string name = a.substr(dashes);
    // "---all" leaves "-all" and "-=x" leaves "=x"; both are refused here.
    if (name.empty() || name[0] == '-' || name[0] == '=') return bad("bad flag syntax: " + a);
    std::string value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const FlagDef* def = nullptr;
    for (const auto& d : defs)
      if (name == d.name) def = &d;
    if (!def) {
      if (name == "h" || name == "help") {
        r.outcome = FlagResult::help;
        return r;
      }
      if (name == "version") {
        r.outcome = FlagResult::version;
        return r;
      }
      return bad("flag provided but not defined: -" + name);
    }
    if (def->text) {
      if (!hasValue) {
        if (i + 1 >= args.size()) return bad("flag needs an argument: -" + name);
        // "-shots -build" forgot the folder; taking "-build" as one would make a folder of that
        // name and drop the flag. "-shots=-build" still names such a folder on purpose.
        if (isFlagLike(args[i + 1])) return bad("-" + name + " needs a folder");
        // Advancing i keeps the loop from reading the folder as the next argument.
        value = args[++i];
      }
      r.values.shots = value;
    } else {
      // A bare flag means true, so "-all=false" is the way to turn off a default of true.
      bool on = true;
      if (hasValue && !parseBool(value, on))
        return bad(fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name));
      (name == "all" ? r.values.all : r.values.build) = on;
    }
  }
  return r;
}

std::string usage(const std::string& program, bool allDefault) {
  std::string u = fmt::format("Usage of {}:\n", program);
  for (const auto& d : defs) {
    u += fmt::format("  -{}{}\n    \t{}", d.name, d.text ? " string" : "", d.usage);
    if (std::string(d.name) == "all" && allDefault) u += " (default true)";
    u += "\n";
  }
  u += "  -version\n    \tprint the launcher's version and build identifier, then quit\n";
  return u;
}
