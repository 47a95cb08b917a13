// The command line of quenfel.exe: what each command accepts (CommandSpec), the parser that checks
// arguments against it, typed access to option values, and the help texts. Portable, no Windows
// calls; runs on the main thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenfel::cli {

// Exit status of every command.
enum ExitCode : int { kSuccess = 0, kNegative = 1, kError = 2 };

struct OptionSpec {
  std::string_view name;       // without the leading "--"
  std::string_view valueName;  // "N", "FILE.bmp"; empty for a flag
  std::string_view help;
};

struct CommandSpec {
  std::string_view name;
  std::string_view summary;                   // one line for the command list
  std::vector<std::string_view> positionals;  // in this order; a name in [brackets] may be left out (last)
  std::vector<OptionSpec> options;
  std::string_view description;  // what the command does, a few lines
  std::string_view exitStatus;   // what 0, 1 and 2 mean for it
};

// The arguments of one command after parsing. Values are kept as text until a command asks for them
// in the type it needs, so that the message names the option and the accepted range.
class Arguments {
 public:
  const std::vector<std::string>& Positionals() const { return positionals_; }
  bool Has(std::string_view option) const;
  std::optional<std::string> Text(std::string_view option) const;

  // The option's value as a whole number in [min, max]; the fallback when absent; nullopt (with
  // `error` set) when present but not such a number.
  std::optional<int> Integer(std::string_view option, int fallback, int min, int max,
                             std::string& error) const;
  // The same for a decimal number of seconds (or any non-negative quantity).
  std::optional<double> Decimal(std::string_view option, double fallback, double min, double max,
                                std::string& error) const;

  void AddPositional(std::string value) { positionals_.push_back(std::move(value)); }
  void AddOption(std::string name, std::string value) {
    options_.emplace_back(std::move(name), std::move(value));
  }

 private:
  std::vector<std::string> positionals_;
  std::vector<std::pair<std::string, std::string>> options_;  // a repeated option: the last counts
};

struct ParseResult {
  Arguments arguments;
  bool helpRequested = false;
  std::string error;  // non-empty: the arguments do not fit the command
};

// Checks `args` (the words after the command's name) against `syntax`. Options may stand anywhere, as
// "--name value" or "--name=value"; "--" ends the options; "-h" and "--help" ask for the help text.
ParseResult Parse(const CommandSpec& syntax, std::span<const std::string> args);

// "usage: quenfel NAME POSITIONALS [--option VALUE]..." and the full help of one command.
std::string Usage(const CommandSpec& syntax);
std::string HelpText(const CommandSpec& syntax);
// The tool's own help: every command with its summary.
std::string OverviewText(std::span<const CommandSpec> commands);

}  // namespace quenfel::cli
