// How commands tell the user about an outcome other than success: one line on stderr,
// "quenfel COMMAND: message", and the exit status to return. Portable; main thread.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quenfel::cli {

inline int Report(int exitCode, std::string_view command, const std::string& message) {
  std::fprintf(stderr, "quenfel %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               message.c_str());
  return exitCode;
}

}  // namespace quenfel::cli
