#include "tools/folder/database_url.h"

#include <optional>

#include "support/numbers.h"

namespace vnq {
namespace {

constexpr size_t kMostBytes = 127;  // of a value in DataBase.ini

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Nothing for an escape that is none, and for what no line of an INI file can hold.
std::optional<std::string> Decoded(std::string_view part) {
  std::string text;
  for (size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      if (i + 2 >= part.size() || HexDigit(part[i + 1]) < 0 || HexDigit(part[i + 2]) < 0) return {};
      c = static_cast<char>(HexDigit(part[i + 1]) * 16 + HexDigit(part[i + 2]));
      i += 2;
    }
    if (static_cast<unsigned char>(c) < ' ') return {};
    text += c;
  }
  return text.size() <= kMostBytes ? std::optional(text) : std::nullopt;
}

// What stands in front of the mark, and the rest behind it; all of it where there is no mark.
std::string_view TakeUntil(std::string_view& rest, std::string_view mark) {
  const size_t at = rest.find(mark);
  const std::string_view part = rest.substr(0, at);
  rest = at == rest.npos ? std::string_view() : rest.substr(at + mark.size());
  return part;
}

}  // namespace

bool ReadDatabaseUrl(std::string_view url, std::vector<IniValue>& platform,
                     std::vector<IniValue>& settings, std::string& error) {
  error =
      "--database is not of the form postgresql://USER:PASSWORD@HOST[:PORT]/NAME, each part at"
      " most 127 bytes";
  std::string_view rest = url;
  const std::string_view scheme = TakeUntil(rest, "://");
  const bool isPostgres = scheme == "postgresql" || scheme == "postgres";
  if (!isPostgres && scheme != "sqlserver") return false;
  std::string_view login = TakeUntil(rest, "@"), server = TakeUntil(rest, "/");
  const auto user = Decoded(TakeUntil(login, ":")), password = Decoded(login);
  const auto host = Decoded(TakeUntil(server, ":")), port = Decoded(server), name = Decoded(rest);
  if (!user || !password || !host || !port || !name) return false;
  if (user->empty() || host->empty() || name->empty()) return false;
  if (!port->empty() && ParseInt32(*port).value_or(0) <= 0) return false;
  error.clear();
  platform.push_back({"database", "driver", isPostgres ? "postgresql" : "FreeTDS"});
  const std::pair<const char*, std::string> values[] = {
      {"DB_TYPE", isPostgres ? "postgresql" : "sqlserver"},
      {"DB_SERVER", *host},
      {"DB_PORT", *port},
      {"DB_NAME", *name},
      {"DB_USER", *user},
      {"DB_PWD", *password},
  };
  for (const auto& [key, value] : values) settings.push_back({"server_connection", key, value});
  return true;
}

}  // namespace vnq
