#include "tools/folder/init_command.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>

#include "host/database/jet_file.h"
#include "host/database/open_database.h"
#include "host/database/schema_version.h"
#include "host/settings/program_folder.h"
#include "platform/system/file_access.h"
#include "tools/folder/app_folder.h"
#include "tools/folder/database_advice.h"
#include "tools/folder/database_url.h"
#include "tools/folder/demo_data.h"
#include "tools/schema/make_schema.h"
#include "tools/settings/ini_edit.h"
#include "tools/terminal/command_line.h"

namespace vnq {

namespace {

constexpr int kEnglish = 1033, kSimplifiedChinesePage = 936;

/// One run of the command.
class Init {
 public:
  Init(const InitOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), maker_(options.appPath, out, err) {}

  bool Run() {
    if (!MakeSettings() || !MakeFiles() || !MakeDatabase()) return false;
    if (!maker_.madeSomething()) out_ << "everything is there already\n";
    return !options_.demo || AddDemoData(*driver_, folder_->engine, out_, err_);
  }

 private:
  bool MakeSettings() {
    const std::string platformIni = PlatformIniPath(options_.appPath);
    std::error_code ignored;
    const bool isNew = !std::filesystem::exists(platformIni, ignored);
    const int language = Language(isNew);
    // The folder is opened before it gets more than platform.ini, and again with all settings.
    return TakeOwner() && TakeDatabase() &&
           maker_.MakePlatformIni(language, Page(language), options_.demo) &&
           SetInNewFile(isNew, platformIni, platformValues_) && OpenFolder() &&
           IsAsAsked("language_id", options_.languageId, folder_->platform.languageId) &&
           IsAsAsked("code_page", options_.codePage, folder_->platform.codePage) &&
           MakeDataBaseIni() && OpenFolder();
  }

  // What is made from here on goes to the owner of the folder that it is made in.
  bool TakeOwner() {
    if (options_.owner.empty()) return true;
    const passwd* user = getpwnam(options_.owner.c_str());
    if (user == nullptr) return Fail("there is no user " + options_.owner);
    return maker_.MakeFoldersOf(options_.appPath + "/platform.ini") &&
           (chown(options_.appPath.c_str(), user->pw_uid, user->pw_gid) == 0 ||
            Fail(options_.appPath + ": " + std::strerror(errno) +
                 "; giving a folder away takes root"));
  }

  bool TakeDatabase() {
    if (!options_.bindAddress.empty()) {
      platformValues_.push_back({"network", "bind_address", options_.bindAddress});
    }
    std::string error;
    if (options_.database.empty()) return true;
    return ReadDatabaseUrl(options_.database, platformValues_, settingValues_, error) ||
           Fail(error);
  }

  bool MakeDataBaseIni() {
    std::error_code ignored;
    const bool isNew = !std::filesystem::exists(folder_->ini, ignored);
    return maker_.MakeDataBaseIni() && SetInNewFile(isNew, folder_->ini, settingValues_);
  }

  // In a file that was there nothing is changed.
  bool SetInNewFile(bool isNew, const std::string& path, const std::vector<IniValue>& values) {
    if (values.empty()) return true;
    if (!isNew) {
      return Fail(path + " is there, and init changes no file; vnqctl setting set " +
                  values.front().section + "." + values.front().key + " VALUE does");
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    for (const IniValue& value : values) {
      bytes = SetIniValue(bytes, value.section, value.key, value.value);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes << std::flush;
    return out.good() || Fail("cannot write " + path);
  }

  bool OpenFolder() {
    std::string error;
    folder_ = OpenProgramFolder(options_.appPath, {}, options_.localeName, error);
    return folder_ || Fail(error);
  }

  // A locale that names no language with texts, such as C, would leave people without any.
  int Language(bool isNew) {
    if (options_.languageId) return *options_.languageId;
    const int language = options_.demo ? kEnglish : LanguageIdOfLocale(options_.localeName);
    if (language != 0) return language;
    if (isNew) {
      out_ << "note: the locale \"" << options_.localeName << "\" names no language that has texts,"
           << " so this folder's is English (1033), with code page " << Page(kEnglish)
           << "; for another, edit platform.ini or begin with --language and --code-page\n";
    }
    return kEnglish;
  }

  int Page(int language) const {
    return options_.codePage.value_or(options_.demo ? kSimplifiedChinesePage
                                                    : DefaultCodePage(language));
  }

  bool IsAsAsked(const char* key, std::optional<int> asked, int is) {
    return !asked || *asked == is ||
           Fail(PlatformIniPath(options_.appPath) + " is there and says " + key + "=" +
                std::to_string(is) + ", not " + std::to_string(*asked) +
                "; init changes no file, edit it");
  }

  bool MakeFiles() {
    return maker_.MakeVersionFile() &&
           maker_.MakeLanguageFiles(*folder_->codePage, folder_->platform.languageId);
  }

  bool MakeDatabase() {
    const bool isOpen = folder_->engine == DatabaseEngine::kSqlite ? OpenEmbedded() : OpenServer();
    return isOpen && MakeTables();
  }

  bool OpenEmbedded() {
    const Settings& settings = folder_->settings;
    if (settings.DataBaseName.empty()) {
      return Fail(folder_->ini +
                  ": [server_connection] DataBaseName= is empty; it names the database file,"
                  " such as \\Web\\Data\\vnq.db");
    }
    database_ = folder_->Map(folder_->appPath + settings.DataBaseName);
    if (IsJetFile(database_))
      return Fail(JetFileAdvice(database_, folder_->strings.paths(), folder_->appPath));
    if (!maker_.MakeFoldersOf(database_)) return false;
    SqliteOptions options;
    options.path = database_;
    options.busyTimeoutMs = folder_->platform.busyTimeoutMs;
    options.createFile = true;
    driver_ = OpenSqlite(options);
    return true;
  }

  bool OpenServer() {
    const Settings& settings = folder_->settings;
    database_ = "database " + settings.DB_NAME;
    driver_ = OpenConfiguredDatabase(settings, folder_->platform, folder_->strings.paths(),
                                     folder_->appPath);
    const std::string fault = ServerFault(*driver_, settings, folder_->engine, folder_->ini);
    if (!fault.empty()) return Fail(fault);
    const std::string encoding = EncodingFinding(*driver_, folder_->engine);
    if (!encoding.empty()) out_ << "note: " << database_ << ": " << encoding << "\n";
    return true;
  }

  bool MakeTables() {
    SchemaReport report;
    std::string error;
    const IndexSet indexes = options_.historyIndexes ? IndexSet::kAlsoHistory : IndexSet::kServer;
    const bool done = MakeSchema(*driver_, folder_->engine, report, error, {.indexes = indexes});
    const SchemaPlan& made = report.made;
    if (done && made.tables + made.indexes + made.rows > 0) {
      maker_.NoteMade(database_ + ": tables " + std::to_string(made.tables) + ", indexes " +
                      std::to_string(made.indexes) + ", rows " + std::to_string(made.rows));
    } else if (done && !made.statements.empty()) {
      maker_.NoteMade(database_ + ": schema version " + std::to_string(kSchemaVersion));
    }
    for (const std::string& difference : report.differences) {
      out_ << "left as it is: " << difference << "\n";
    }
    if (!done) return Fail(database_ + ": " + OneLine(error));
    driver_->SyncCommitted();
    if (folder_->engine == DatabaseEngine::kSqlite) GiveToFolderOwner(database_);
    return true;
  }

  bool Fail(const std::string& why) {
    vnq::Fail(err_, "init", why);
    return false;
  }

  const InitOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  AppFolderMaker maker_;
  std::vector<IniValue> platformValues_, settingValues_;  // that the arguments ask for
  std::optional<ProgramFolder> folder_;
  std::string database_;  // what messages call the database
  std::unique_ptr<SqlDriver> driver_;
};

}  // namespace

int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err) {
  InitOptions cleaned = options;
  cleaned.appPath = AbsoluteAppPath(options.appPath);
  if (options.codePage && !CodePage::Open(*options.codePage)) {
    return Fail(
        err, "init",
        "unknown code page " + std::to_string(*options.codePage) + "; 936, 950 and 1252 are known",
        kExitArguments);
  }
  return Init(cleaned, out, err).Run() ? kExitDone : kExitFailed;
}

void AddInitCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<InitOptions>();
  CLI::App* command =
      app.add_subcommand("init", "Make the program's folder and its database where missing");
  AddAppPath(*command, options->appPath)->required();
  command->add_flag("--demo", options->demo, "Add sample departments, roles, users and a group");
  command
      ->add_option("--language,--language-id", options->languageId,
                   "1033 English, 2052 simplified Chinese, 1028 traditional Chinese; else what the"
                   " locale names, else English")
      ->check(CLI::Range(0, 65535));
  command->add_option("--code-page", options->codePage,
                      "936, 950, 1252 ...; else the one that goes with the language");
  command->add_option("--bind", options->bindAddress,
                      "IPv4 address of the listeners; else every address of this machine");
  command->add_option(
      "--database", options->database,
      "postgresql://USER:PASSWORD@HOST[:PORT]/NAME or sqlserver://...; else a file in"
      " the folder");
  command->add_option("--owner", options->owner, "User that the folder is for; takes root");
  command->add_flag("--history-indexes", options->historyIndexes,
                    "Also indexes by which histories of many messages are read fast; each message"
                    " then costs the database two entries more");
  command->callback([options, &exitCode] {
    // The database holds passwords in clear, the settings that of the database server.
    umask(umask(0) | S_IRWXO);
    options->localeName = SystemLocaleName();
    exitCode = RunInit(*options, std::cout, std::cerr);
  });
}

}  // namespace vnq
