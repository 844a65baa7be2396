// vnqctl init: makes a program's folder and its database.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace vnq {

struct InitOptions {
  std::string appPath;
  bool demo = false;  ///< sample data, English texts, a wire that carries Chinese, loopback only
  std::string localeName;           ///< of the machine, such as "zh_CN.UTF-8"
  std::optional<int> languageId{};  ///< else the locale's, else English
  std::optional<int> codePage{};    ///< else the language's
  std::string bindAddress{};        ///< of the listeners; empty: every address of the machine
  std::string database{};           ///< SCHEME://USER:PASSWORD@HOST[:PORT]/NAME; empty: embedded
  std::string owner{};              ///< user that the folder belongs to; empty: see below
  bool historyIndexes = false;      ///< also indexes for reading long histories
};

/// Makes every folder, file, table, index and row that is missing, and touches nothing that is
/// there. Says on `out` what it made and on `err` what it could not. Returns the exit code: 0, 1
/// after a failure, also where platform.ini is there and says another language or code page than
/// was asked for, 2 for a code page that is not known.
int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err);

/// Adds the subcommand; when it runs, `exitCode` is set.
void AddInitCommand(CLI::App& app, int& exitCode);

}  // namespace vnq
