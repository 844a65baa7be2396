// vnqctl setting, and init with a database and an address in its arguments.
#include "tools/settings/setting_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "host/settings/program_folder.h"
#include "tests/harness/app_folder.h"
#include "tools/folder/database_url.h"
#include "tools/folder/init_command.h"
#include "tools/settings/ini_edit.h"

namespace vnq {
namespace {

using testing::HasSubstr;

TEST(SetIniValue, ChangesTheLineThatCountsAndNothingElse) {
  const std::string file = "; mine\r\n[A]\r\nx=1\r\n X = 2\r\n[b]\r\ny=3\r\n[a]\r\nx=4\r\n";
  EXPECT_EQ(SetIniValue(file, "a", "X", "9"),
            "; mine\r\n[A]\r\nX=9\r\n X = 2\r\n[b]\r\ny=3\r\n[a]\r\nx=4\r\n");
  EXPECT_EQ(SetIniValue(file, "B", "y", ""),
            "; mine\r\n[A]\r\nx=1\r\n X = 2\r\n[b]\r\ny=\r\n[a]\r\nx=4\r\n");
}

TEST(SetIniValue, ANewKeyComesBehindItsSectionAndANewSectionAtTheEnd) {
  EXPECT_EQ(SetIniValue("[a]\nx=1\n\n[b]\n", "a", "y", "2"), "[a]\nx=1\ny=2\n\n[b]\n");
  EXPECT_EQ(SetIniValue("[a]\nx=1", "b", "y", "2"), "[a]\nx=1\n\n[b]\ny=2\n");
  EXPECT_EQ(SetIniValue("", "b", "y", "2"), "[b]\ny=2\n");
  EXPECT_EQ(SetIniValue("\xEF\xBB\xBF[a]\n", "a", "y", "2"), "\xEF\xBB\xBF[a]\ny=2\n");
}

TEST(SetIniValue, WhatItWritesIsWhatIsRead) {
  for (const char* file : {"", "[s]", "[s]\nk=old", "k=outside\n", "[t]\nk=1\n[s]\nj=2\n\n\n[u]\n",
                           "[s]\n;k=1\n", "[S]\n K =1\n", "[s\nk=1\n"}) {
    const std::string edited = SetIniValue(file, "s", "k", "new");
    EXPECT_EQ(IniData::Parse(edited).Find("s", "k"), "new") << file;
    EXPECT_EQ(SetIniValue(edited, "s", "k", "new"), edited) << file;
  }
}

class SettingCommand : public testing::Test {
 protected:
  SettingCommand() {
    std::ostringstream said;
    InitOptions options{folder_.path(), false, "zh_CN.UTF-8"};
    EXPECT_EQ(RunInit(options, said, said), 0) << said.str();
  }
  int Set(const std::string& name, const std::string& value) {
    out_.str("");
    return RunSettingSet({folder_.path(), name, value}, out_, out_);
  }
  std::string Get(const std::string& name) {
    std::ostringstream out;
    return RunSettingGet({folder_.path(), name, {}}, out, out) == 0 ? out.str() : "failed\n";
  }

  AppFolder folder_;
  std::ostringstream out_;
};

TEST_F(SettingCommand, ADataBaseIniValueIsWrittenInTheCodePageAndTheCommentsStay) {
  const std::string path = folder_.path() + "/Web/Data/DataBase.ini";
  chmod(path.c_str(), 0604);
  ASSERT_EQ(Set("server_connection.db_name", "公司"), 0) << out_.str();
  EXPECT_THAT(folder_.ReadBytes("Web/Data/DataBase.ini"), HasSubstr("DB_NAME=\xB9\xAB\xCB\xBE\n"));
  EXPECT_THAT(folder_.ReadBytes("Web/Data/DataBase.ini"), HasSubstr("; for a database server\n"));
  EXPECT_EQ(Get("server_connection.DB_NAME"), "公司\n");
  struct stat status {};
  stat(path.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0604U);
}

TEST_F(SettingCommand, WhatTheServerCouldNotReadIsRefused) {
  const std::string before = folder_.ReadBytes("Web/Data/DataBase.ini");
  EXPECT_EQ(Set("server_connection.DB_PWD", std::string(128, 'x')), 1);
  EXPECT_THAT(out_.str(), HasSubstr("128 bytes"));
  EXPECT_EQ(Set("server_connection.DB_PWD", std::string(127, 'x')), 0);
  EXPECT_EQ(Set("server_connection.DB_PWD", ""), 0);
  std::string wide;
  for (int i = 0; i < 64; ++i) wide += "中";  // 128 bytes in the code page
  EXPECT_EQ(Set("server_connection.DB_USER", wide), 1);
  EXPECT_EQ(Set("server_connection.DB_USER", "😀"), 1);
  EXPECT_THAT(out_.str(), HasSubstr("code page 936 does not hold"));
  EXPECT_EQ(Set("server_connection.DB_USER", "a\nb"), 1);
  EXPECT_EQ(Set("delete_chats.options", "yes"), 1);
  EXPECT_EQ(Set("delete_chats.options", "40000"), 1);
  EXPECT_EQ(Set("server_connection.DB_TYPE", "Access"), 1);
  EXPECT_EQ(Set("no.such", "1"), 1);
  EXPECT_EQ(folder_.ReadBytes("Web/Data/DataBase.ini"), before);
}

TEST_F(SettingCommand, APlatformIniIsReadAsTheServerDoesBeforeItChanges) {
  EXPECT_EQ(Set("metrics.port", "9464"), 0) << out_.str();
  EXPECT_EQ(Get("metrics.port"), "9464\n");
  EXPECT_EQ(Set("metrics.port", "70000"), 1);
  EXPECT_THAT(out_.str(), HasSubstr(folder_.path() + "/platform.ini: [metrics] port=70000 is not"));
  EXPECT_EQ(Set("locale.code_page", "4711"), 1);
  EXPECT_EQ(Set("drives.D", "/srv/im"), 0);
  EXPECT_EQ(Set("drives.DD", "/srv/im"), 1);
  EXPECT_EQ(Set("listener staff.no_such", "1"), 1);
  std::string error;
  const auto folder = OpenProgramFolder(folder_.path(), {}, "C", error);
  ASSERT_TRUE(folder) << error;
  EXPECT_EQ(folder->platform.metricsPort, 9464);
  EXPECT_EQ(folder->platform.drives.at("D"), "/srv/im");
  EXPECT_FALSE(folder_.Has("platform.ini.tried"));
}

TEST_F(SettingCommand, AnUnreadablePlatformIniCanBeMended) {
  folder_.Write("platform.ini", "[network]\nbind_address=localhost\n");
  EXPECT_EQ(Get("server_connection.DB_TYPE"), "failed\n");
  EXPECT_EQ(Set("network.bind_address", "127.0.0.1"), 0) << out_.str();
  EXPECT_EQ(Get("server_connection.DB_TYPE"), "access\n");
}

TEST_F(SettingCommand, RowsOfTheSettingsTablesAreMadeAndChanged) {
  EXPECT_EQ(Get("Plug.11"), "failed\n");
  EXPECT_EQ(Set("Plug.11", "http://[ServerIp]:98/push"), 0) << out_.str();
  EXPECT_EQ(Set("plug.11", "http://h/it's"), 0) << out_.str();
  EXPECT_EQ(Get("Plug.11"), "http://h/it's\n");
  EXPECT_EQ(Set("Tab_Config.VNQ_CONSOLE.SysConfig", "/srv/im"), 0) << out_.str();
  EXPECT_EQ(Get("tab_config.VNQ_CONSOLE.SysConfig"), "/srv/im\n");
  EXPECT_EQ(Get("Tab_Config.x' or 1=1.SysConfig"), "failed\n");
}

TEST_F(SettingCommand, ListShowsEachKeyOfBothFilesAndNoSecret) {
  ASSERT_EQ(Set("server_connection.DB_PWD", "secret"), 0);
  std::ostringstream out;
  ASSERT_EQ(RunSettingList({folder_.path(), {}, {}}, out, out), 0);
  EXPECT_EQ(out.str().find("secret"), std::string::npos);
  std::istringstream file(folder_.ReadBytes("platform.ini") +
                          folder_.ReadBytes("Web/Data/DataBase.ini"));
  std::string section;
  for (std::string line; std::getline(file, line);) {
    const size_t equals = line.find('=');
    const size_t start = line.starts_with(';') ? 1 : 0;
    if (line.substr(start).starts_with('['))
      section = line.substr(start + 1, line.size() - 2 - start);
    if (equals == line.npos || line.find(' ') < equals) continue;
    if (section == "drives" || section.starts_with("listener ")) continue;
    EXPECT_THAT(out.str(), HasSubstr(section + "." + line.substr(start, equals - start) + " "));
  }
}

TEST(InitWithArguments, AnAddressAndADatabaseServerGoIntoTheNewFiles) {
  const AppFolder folder;
  std::ostringstream said;
  InitOptions options{folder.path() + "/app", false, "en_US.UTF-8"};
  options.bindAddress = "127.1.2.3";
  options.database = "postgresql://im:p%40%3As@127.0.0.1:1/vnq";
  EXPECT_EQ(RunInit(options, said, said), 1);  // nobody listens there
  EXPECT_THAT(said.str(), HasSubstr("DB_SERVER=127.0.0.1 DB_PORT=1 DB_NAME=vnq DB_USER=im"));
  EXPECT_EQ(said.str().find("p@"), std::string::npos);
  EXPECT_THAT(folder.ReadBytes("app/Web/Data/DataBase.ini"), HasSubstr("DB_PWD=p@:s\n"));
  EXPECT_THAT(folder.ReadBytes("app/Web/Data/DataBase.ini"), HasSubstr("DB_TYPE=postgresql\n"));
  EXPECT_THAT(folder.ReadBytes("app/platform.ini"), HasSubstr("\nbind_address=127.1.2.3\n"));
  EXPECT_THAT(folder.ReadBytes("app/platform.ini"), HasSubstr("\ndriver=postgresql\n"));
  said.str("");
  EXPECT_EQ(RunInit(options, said, said), 1);
  EXPECT_THAT(said.str(),
              HasSubstr("init changes no file; vnqctl setting set network.bind_address"));
}

TEST(InitWithArguments, WhatIsNoDatabaseUrlOrNoUserIsRefused) {
  for (const char* url : {"", "x", "mysql://u:p@h/n", "postgresql://u:p@h", "postgresql://:p@h/n",
                          "postgresql://u:p@/n", "postgresql://u:p@h:x/n", "postgresql://u:%4@h/n",
                          "postgresql://u:a%0Ab@h/n"}) {
    std::vector<IniValue> platform, settings;
    std::string error;
    EXPECT_FALSE(ReadDatabaseUrl(url, platform, settings, error)) << url;
    EXPECT_TRUE(platform.empty() && settings.empty()) << url;
    EXPECT_NE(error, "") << url;
  }
  const AppFolder folder;
  std::ostringstream said;
  InitOptions options{folder.path() + "/app", false, "en_US.UTF-8"};
  options.owner = "no-such-user";
  EXPECT_EQ(RunInit(options, said, said), 1);
  EXPECT_THAT(said.str(), HasSubstr("there is no user no-such-user"));
}

}  // namespace
}  // namespace vnq
