// A finished log kept as Kaggle stores it: fed in two pieces cut anywhere, each credential in its
// events' texts is hidden as `logs` hides it, the event that held it written anew with its text
// as shown, everything else as it came; never an escape cut in two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "kaggle/kept_log.h"
#include "support/credential_samples.h"

namespace {

// 37 characters, the prefix and 32 hex digits; the rows split it at 4, 9 and 20.
const std::string TOKEN = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";

base::Json event(const std::string& text) { return {{"stream_name", "stdout"}, {"time", 1.5}, {"data", text}}; }
std::string log(const std::vector<base::Json>& events) { return base::Json(events).dump(); }

// Feeds the text as two pieces split at `cut` and returns all that came out. The log writes into
// `out` by reference, so `out` is declared first and outlives it.
std::string kept(const std::string& text, std::size_t cut, const std::vector<std::string>& secrets = {}) {
  std::string out;
  kaggle::KeptLog log(secrets, [&](std::string_view piece) { out += piece; });
  log.feed(text.substr(0, cut));
  log.feed(text.substr(cut));
  // Must follow the last piece: what is still held back for a possible continuation comes out
  // here.
  log.finish();
  return out;
}

TEST(KeptLog, HidesCredentialsInTheTextsAndKeepsTheRestAsItCame) {
  // A secret without the token's prefix; it is handed to each run in the list of secrets.
  const std::string key = testing_support::made_up_hex(32, 7);
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  } rows[] = {
      {"cut inside the prefix", log({event("token KGA"), event("T" + TOKEN.substr(4) + "\n")}),
       log({event("token ***"), event("\n")})},
      {"an event without text between", log({event(TOKEN.substr(0, 9)), {{"time", 2}}, event(TOKEN.substr(9))}),
       log({event("***"), {{"time", 2}}, event("")})},
      {"escapes kept where nothing is hidden", R"([ {"data":"a\n\"\u00e9"} , {"data":"x"} ])",
       R"([ {"data":"a\n\"\u00e9"} , {"data":"x"} ])"},
      {"a name across events is no token", log({event("saved KGAT_mo"), event("del.ipynb\n")}),
       log({event("saved KGAT_mo"), event("del.ipynb\n")})},
      {"a colour change inside, as JSON writes it", log({event("token " + TOKEN.substr(0, 20) + "\x1b[1;31m" + TOKEN.substr(20) + "\n")}),
       log({event("token ***\n")})},
      {"the key with a control inside whose escape ends in its next character",
       R"([{"data":"key )" + key.substr(0, 12) + R"(\u0007)" + key.substr(12) + R"( end"}])", R"([{"data":"key *** end"}])"},
      {"a value that is no text", log({{{"data", 5}}, event("x")}), log({{{"data", 5}}, event("x")})},
      {"plain text, a line at a time", "token " + TOKEN.substr(0, 9) + "\n" + TOKEN + " x\n",
       "token " + TOKEN.substr(0, 9) + "\n*** x\n"},
      {"a byte that is no UTF-8 inside an escape", "[{\"data\":\"A " + TOKEN.substr(0, 20) + "\\u00\xff" + "1" + TOKEN.substr(20) + " Z\"}]",
       R"([{"data":"A *** Z"}])"},
      {"half of a surrogate pair inside", R"([{"data":"A )" + TOKEN.substr(0, 20) + R"(\udcff)" + TOKEN.substr(20) + R"( Z"}])",
       R"([{"data":"A *** Z"}])"},
      {"a credential in another member, its name or deeper", R"([{"data":"ok\n","extra":")" + TOKEN + R"(","t":{")" + key +
       R"(":[" )" + TOKEN + R"( "]},"time":NaN}])", R"([{"data":"ok\n","extra":"***","t":{"***":[" *** "]},"time":NaN}])"},
      {"data named twice: the last is the text, the one before it emptied",
       R"([{"data":")" + TOKEN + R"( hidden?\n","time":1,"data":"ok\n"}])", R"([{"data":"","time":1,"data":"ok\n"}])"},
      {"a list that breaks off goes on as plain text", R"([{"data":"a\n"},)" "\n" + TOKEN + " x\n",
       R"([{"data":"a\n"},)" "\n*** x\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Cuts run from before the first byte to after the last, so each escape is split at every
    // place, the broken one with a byte that is no UTF-8 included. The first wrong cut ends the
    // test and is printed with it.
    for (std::size_t cut = 0; cut <= r.text.size(); ++cut) ASSERT_EQ(kept(r.text, cut, {key}), r.shown) << cut;
  }
}

}  // namespace
