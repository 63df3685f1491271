// CLI11's refusals in the workbench's wording.
#include "common/cli_options.h"

#include <algorithm>

#include "common/errors.h"

namespace rknn {

void prepareApp(CLI::App& app, std::vector<std::string>* positional) {
  app.set_help_flag();
  app.allow_extras();
  // A value that starts with '-' (a negative number) is a value, not an unknown short option.
  app.positionals_at_end(false);
  if (positional != nullptr) {
    app.add_option("positional", *positional)->take_all();
  }
}

namespace {

// app.parse, with CLI11's refusals in the workbench's words.
void parseRefusing(CLI::App& app, const std::vector<std::string>& args) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 names the option before a colon: "--zoom: 1 required TEXT missing".
    const std::string what = e.what();
    const std::string option = what.substr(0, what.find(':'));
    if (what.find("flag") != std::string::npos || what.find("At Most") != std::string::npos) {
      throw UsageError(option + " takes no value");
    }
    throw UsageError(option + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
}

}  // namespace

void parseOptions(CLI::App& app, const std::vector<std::string>& args) {
  parseRefusing(app, args);
  const std::vector<std::string> rest = app.remaining();
  if (!rest.empty()) {
    throw UsageError("unknown option " + rest.front());
  }
}

std::vector<std::string> parseLeadingOptions(CLI::App& app, const std::vector<std::string>& args) {
  app.prefix_command();
  parseRefusing(app, args);
  return app.remaining();
}

std::vector<std::string> parseKnownOptions(CLI::App& app, const std::vector<std::string>& args) {
  parseRefusing(app, args);
  return app.remaining();
}

}  // namespace rknn
