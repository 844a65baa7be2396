// A database server in one argument: SCHEME://USER:PASSWORD@HOST[:PORT]/NAME.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vnq {

/// A value for an INI file.
struct IniValue {
  std::string section, key, value;
};

/// Adds what a URL means for platform.ini and for DataBase.ini. `postgresql` and `sqlserver` are
/// known; `%40` and the like stand for characters that would end a part. False, with the reason in
/// `error`, which does not show the password.
bool ReadDatabaseUrl(std::string_view url, std::vector<IniValue>& platform,
                     std::vector<IniValue>& settings, std::string& error);

}  // namespace vnq
