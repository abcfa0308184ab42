// The market command: searching and showing items, installing and removing them in the running
// app, listing what is installed, exporting the current set-up as an item, and publishing.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "base/clock.h"
#include "base/format.h"
#include "base/posix.h"
#include "base/unicode.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "cli/secret_input.h"
#include "control/manage_args.h"
#include "http/http.h"
#include "market/export.h"
#include "market/install.h"
#include "market/publish.h"
#include "market/remote.h"
#include "site/site.h"

namespace glintry::cli {
namespace {

using namespace std::chrono_literals;

// How long a search waits on the marketplace before it is treated as unreachable; search then goes
// on with the built-in items, so this also bounds the wait for that fallback.
constexpr auto kListLimit = 10s;
// Shared by the two ways an item comes over the network: a link in fetchLink and an id in resolve.
constexpr auto kFetchLimit = 15s;
constexpr auto kWhoLimit = 15s;
constexpr auto kPublishLimit = 30s;

// market() fills this by position, so a new field has to go in the same place here and in that
// initialiser. An empty string stands for a flag that wasn't given; apart from json, the fields
// are read by exportItem alone.
struct Options {
  bool json = false;
  std::string name, id, version, licence, description, rules, keyboard, out;
};

// An item and whether the market's server sent it.
struct Resolved {
  market::Item item;
  // Stays false for a link, a file and a built-in item, so install counts only items the market
  // handed out by id.
  bool fromMarket = false;
};

// A type missing from the table gives an empty string, so listings show a blank column instead of
// failing.
std::string kindOf(std::string_view type) {
  auto found = Kinds().find(type);
  return found == Kinds().end() ? std::string() : found->second;
}

Result<market::Item> parsed(std::string_view data) {
  auto [it, err] = market::Parse(data);
  if (err) return Fail(std::move(*err));
  // The move is spelled out because a structured binding isn't moved implicitly on return.
  return std::move(it);
}

Result<market::Item> fetchLink(const std::string& link) {
  http::Request req;
  req.url = link;
  req.timeout = kFetchLimit;
  // The same cap applies to files and standard input, so an item's size is bounded alike wherever
  // it comes from.
  req.maxBody = market::kMaxItemRead;
  const http::Response r = TRY(http::Do(req));
  // Any other status is a failure, even another 2xx one, so an error page never gets as far as the
  // parser.
  if (r.status != 200) return Fail(Errorf("%s: %s", link, r.Status()));
  return parsed(r.body);
}

// The file's item; none when the file can't be read at all, so the reference is an id.
std::optional<Result<market::Item>> readFileItem(const std::string& path) {
  auto data =
      posix::ReadFileUpTo(path, market::kMaxItemRead, posix::Streams::kRead, posix::Longer::kKeepHead);
  // Every read failure counts as "not a file", a missing file and a denied one alike; the caller
  // then goes on to treat the text as an id.
  if (!data) return std::nullopt;
  return parsed(*data);
}

// The item of a link or a file; none when the reference is neither.
Result<std::optional<market::Item>> linkOrFile(const std::string& ref) {
  if (ref.empty()) return Fail(Error("which item? glintry-pro market search lists them"));
  if (ref.starts_with("https://") || ref.starts_with("http://")) {
    return std::optional<market::Item>{TRY(fetchLink(ref))};
  }
  // The optional says whether a file was read, the Result inside it whether it parsed. A readable
  // file with bad content therefore fails here and isn't looked up as an id.
  if (auto file = readFileItem(ref)) return std::optional<market::Item>{TRY(std::move(*file))};
  return std::optional<market::Item>{};
}

// A link, a file or an id, tried in that order.
Result<Resolved> resolve(const std::string& ref) {
  if (auto it = TRY(linkOrFile(ref))) return Resolved{std::move(*it), false};
  auto fetched = market::Fetch({}, kFetchLimit, ref);
  // This failure stops the lookup at once. Falling through would let a built-in item with the same
  // id, or the "can't reach" message, hide it.
  if (!fetched && fetched.error().Is(market::ErrUnsigned())) return Fail(fetched.error());
  if (fetched && fetched->found) return Resolved{std::move(fetched->item), true};
  // Built-in items are the last resort in both remaining cases: the market couldn't be reached, or
  // it answered that it has no such id.
  if (auto [it, ok] = market::Default(ref); ok) return Resolved{std::move(it), false};
  // Only here does the failed fetch matter to the user: without an answer, it can't be said that
  // the item doesn't exist.
  if (!fetched) return Fail(Errorf("can't reach the marketplace for %q: %w", ref, fetched.error()));
  return Fail(Errorf("no item %q: glintry-pro market search lists them", ref));
}

// Asks the marketplace first, and matches the words against the built-in items only when that call
// fails. An empty answer from the market is an answer and doesn't trigger the fallback.
Status search(Console& c, const Options& o, const std::string& words) {
  auto rows = market::List({}, kListLimit, "", "popular", words);
  if (rows) {
    if (o.json) {
      PrintJSON(c, *rows);
    } else if (rows->empty()) {
      c.out << "nothing matches\n";
    }
    if (o.json) return {};
    for (const auto& r : *rows) {
      c.out << Sprintf("%-18s %-12s %-26s %-12s %d this week\n", SafeLine(r.ID), SafeLine(kindOf(r.Type)),
                       SafeLine(r.Name), r.Official ? std::string("glintry") : SafeLine(r.Author), r.Week);
    }
    return {};
  }
  // Goes to the error stream, so with -json the standard output still holds nothing but JSON.
  c.err << Sprintf("can't reach the marketplace (%v): glintry' own items\n", rows.error().Message());
  const std::string lowerWords = text::ToLower(words);
  const auto want = text::Fields(lowerWords);
  // Created at the first match, so with no match PrintJSON is given an absent list, not an empty
  // one.
  std::optional<std::vector<market::Item>> found;
  for (auto& it : market::Defaults()) {
    // Each word may match in a different field and inside a longer word: "Key map" becomes "key"
    // and "map", and both have to occur somewhere in this text, in either order. With no words
    // every built-in item passes.
    const std::string haystack = text::ToLower(
        Join(std::vector<std::string>{it.ID, it.Name, it.Type, kindOf(it.Type), it.Description}, " "));
    bool all = true;
    for (const auto& w : want) all = all && haystack.find(w) != std::string::npos;
    if (!all) continue;
    if (!found) found.emplace();
    found->push_back(std::move(it));
  }
  if (o.json) {
    PrintJSON(c, found);
    return {};
  }
  if (!found) c.out << "nothing matches\n";
  for (const auto& it : found.value_or(std::vector<market::Item>{})) {
    c.out << Sprintf("%-18s %-12s %s\n", it.ID, kindOf(it.Type), it.Name);
  }
  return {};
}

void showItem(Console& c, const market::Item& it) {
  c.out << Sprintf("%s %s by %s · %s", SafeLine(it.Name), SafeLine(it.Version), SafeLine(it.Author),
                   SafeLine(kindOf(it.Type)));
  if (!it.Licence.empty()) c.out << Sprintf(" · %s", SafeLine(it.Licence));
  c.out << Sprintf("\n%s\n", Safe(it.Description));
  if (it.BasedOn) {
    c.out << Sprintf("Based on %s by %s (%s)\n", SafeLine(it.BasedOn->Name), SafeLine(it.BasedOn->Author),
                     SafeLine(it.BasedOn->ID));
  }
  for (const auto& r : it.Rules) {
    // The separating spaces and label are part of the string, so a rule that has no ClearOn leaves
    // no dangling label at the end of its row.
    std::string clears = r.ClearOn.empty() ? "" : "  clears on " + r.ClearOn;
    c.out << Sprintf("  %-22s %-10s %-7s %-8s %s%s\n", SafeLine(r.Name), SafeLine(r.Keys), SafeLine(r.Colour),
                     SafeLine(r.Effect), SafeLine(r.Event), SafeLine(clears));
  }
  const market::PathValues paths = it.Paths();
  // Walking the key list and not the item's own values gives the rows a fixed order, and leaves
  // out values whose key isn't in the list.
  for (std::string_view key : market::LookKeys) {
    if (auto found = paths.find(std::string(key)); found != paths.end()) {
      c.out << Sprintf("  %-22s %s\n", key, SafeLine(found->second.text));
    }
  }
  if (it.Ambient) {
    const market::Ambient& a = *it.Ambient;
    // A painted animation takes precedence: the scene is shown only when there is none.
    if (a.Animation) {
      c.out << Sprintf("  %-22s %d frames of %dx%d keys at %d a second\n", "painted",
                       a.Animation->Frames.size(), a.Animation->Cols, a.Animation->Rows, a.Animation->FPS);
    } else {
      c.out << Sprintf("  %-22s %s\n", "scene", SafeLine(a.Scene));
    }
    if (!a.Colours.empty()) c.out << Sprintf("  %-22s %s\n", "colours", SafeLine(Join(a.Colours, ",")));
  }
  if (!it.URL.empty()) c.out << Sprintf("  install it from %s\n", SafeLine(it.URL));
}

Status show(Console& c, const Options& o, const std::string& ref) {
  const Resolved r = TRY(resolve(ref));
  if (o.json) {
    PrintJSON(c, r.item);
    return {};
  }
  showItem(c, r.item);
  return {};
}

Status install(Console& c, const std::string& ref) {
  const Resolved r = TRY(resolve(ref));
  const market::Item& it = r.item;
  // Refused before the app is called, since an integration is installed from its own address.
  if (it.Type == "integration") {
    return Fail(Errorf("%s is an integration: install it from %s", SafeLine(it.Name), SafeLine(it.URL)));
  }
  // The app's record of the installation. The messages below take from it what the item alone
  // doesn't tell, such as the keyboard a map was saved for.
  market::Installed rec;
  TRY_VOID(Call("market-install", json::Write(it), &rec));
  // Reached only once the app has accepted the item, so a failed installation isn't counted.
  if (r.fromMarket) market::Count(it.ID);
  const std::string id = SafeLine(it.ID);
  // Each message names what removal undoes for that type. A type outside these four is still a
  // success, just without a message.
  if (it.Type == "look") {
    c.out << Sprintf("applied %s · glintry-pro market remove %s puts your look back\n", SafeLine(it.Name),
                     id);
  } else if (it.Type == "pack") {
    c.out << Sprintf("added %d rules at the top · glintry-pro market remove %s takes them out\n",
                     rec.Rules.size(), id);
  } else if (it.Type == "ambient") {
    c.out << Sprintf("playing %s · glintry-pro market remove %s puts your Ambient back\n", SafeLine(it.Name),
                     id);
  } else if (it.Type == "map") {
    c.out << Sprintf("saved the map for %s · glintry-pro market remove %s puts the old one back\n",
                     SafeLine(rec.Keyboard), id);
  }
  return {};
}

// "5 Mar" in the local zone, or the text as stored when it is no RFC 3339 time.
std::string installDay(const std::string& at) {
  // Indexed by tm_mon, which counts from 0, so March is 2.
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto t = ParseTime(at);
  if (!t) return at;
  time_t secs = std::chrono::system_clock::to_time_t(*t);
  struct tm local {};
  // The day can differ from the one in the text: 2025-03-05T23:30:00Z is 00:30 on the 6th one hour
  // east of UTC, and shows as "6 Mar".
  localtime_r(&secs, &local);
  return Sprintf("%d %s", local.tm_mday, months[static_cast<size_t>(local.tm_mon)]);
}

Status list(Console& c, const Options& o) {
  // Optional so that an answer without a list is accepted: the JSON output passes it on as it is,
  // and the text output treats it as empty.
  std::optional<std::vector<market::Installed>> records;
  TRY_VOID(Call("market-list", std::nullopt, &records));
  if (o.json) {
    PrintJSON(c, records);
    return {};
  }
  const auto all = records.value_or(std::vector<market::Installed>{});
  if (all.empty()) c.out << "nothing installed from the market\n";
  for (const auto& r : all) {
    c.out << Sprintf("%-18s %-10s %-24s %s · %s\n", SafeLine(r.ID), SafeLine(kindOf(r.Type)),
                     SafeLine(r.Name), SafeLine(r.Version), SafeLine(installDay(r.At)));
  }
  return {};
}

Status writeExport(const std::string& path, std::string_view data) {
  // An existing file is emptied and keeps its permissions; the mode applies only to a new file,
  // less the umask.
  auto fd = TRY(posix::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  TRY_VOID(posix::WriteAll(fd.get(), data, path));
  // The result of closing is returned, because some write errors are reported only then.
  return fd.Close(path);
}

Status exportItem(Console& c, const Options& o, const std::string& type) {
  if (o.name.empty()) return Fail(Error("market export: give it a -name, as the marketplace will show it"));
  market::Share share;
  share.Type = type;
  // Splits at commas, trims and drops empty pieces. "a, b," gives "a" (at 0, comma 1), "b" (at 2,
  // comma 4), then an empty piece at 5, and at 6 the loop ends. An empty option runs once and adds
  // nothing.
  for (size_t at = 0; at <= o.rules.size();) {
    // The minimum turns "no comma found" into the end of the text, so the last piece needs no case
    // of its own.
    size_t comma = std::min(o.rules.find(',', at), o.rules.size());
    std::string_view piece = text::TrimSpace(std::string_view(o.rules).substr(at, comma - at));
    if (!piece.empty()) share.Rules.emplace_back(piece);
    at = comma + 1;
  }
  share.Keyboard = o.keyboard;
  share.ID = o.id;
  share.Name = o.name;
  share.Version = o.version;
  share.Licence = o.licence;
  share.Description = o.description;
  market::Shared shared;
  TRY_VOID(Call("market-export", json::Write(share), &shared));
  // Notes go to the error stream, so an export redirected into a file holds the item alone.
  for (const auto& note : shared.Notes) c.err << "note: " << SafeLine(note) << "\n";
  const std::string text = json::Write(shared.Item, true) + "\n";
  if (o.out.empty()) {
    c.out << text;
    return {};
  }
  TRY_VOID(writeExport(o.out, text));
  c.out << Sprintf("wrote %s · glintry-pro market publish %s puts it on the marketplace\n", o.out, o.out);
  return {};
}

Status publish(Console& c, const Options& o, const std::string& ref) {
  market::Item it;
  // Tested before anything else, so a file really named "-" has to be given as "./-".
  if (ref == "-") {
    const std::string data =
        TRY(posix::ReadUpTo(STDIN_FILENO, market::kMaxItemRead, "standard input", posix::Longer::kKeepHead));
    it = TRY(parsed(data));
  } else {
    // Uses linkOrFile and not resolve: an id names an item already on the market, so it is refused
    // here.
    auto found = TRY(linkOrFile(ref));
    if (!found) {
      return Fail(
          Errorf("market publish: %q isn't a .glintry file; glintry-pro market export makes one", ref));
    }
    it = std::move(*found);
  }
  // Read after the item has parsed, so a bad file is reported before a missing sign-in.
  const std::string token = TRY(market::Token());
  const market::Published p = TRY(market::Publish({}, kPublishLimit, token, it));
  if (o.json) {
    PrintJSON(c, p);
    return {};
  }
  c.out << Sprintf("%s %s is live at %s\n", SafeLine(it.Name), SafeLine(p.Version), SafeLine(p.URL));
  return {};
}

Status login(Console& c, const std::string& given) {
  std::string token = given;
  if (token.empty()) {
    std::optional<std::string> line;
    {
      // Off before the prompt shows, so nothing pasted after it is ever echoed.
      EchoOff quiet(STDIN_FILENO);
      // Flushed by hand because the prompt has no line break and the read below blocks.
      c.err << Sprintf(
                   "Make a token on %s/market/publish/ (Publishing from the terminal) and paste it here: ",
                   site::Server())
            << Flush;
      line = ReadLine(STDIN_FILENO);
      // The prompt's line is ended here unless a terminal showed the typed line break: echo was
      // off, or the token came from a pipe or a file, which shows nothing. What follows, an error
      // above all, starts on a line of its own.
      if (quiet.active() || ::isatty(STDIN_FILENO) != 1) c.err << "\n";
    }
    // Checked after the block above, when echo is back on and the prompt's line has been ended.
    if (!line) return Fail(Error("market login: no token"));
    token = text::TrimSpace(*line);
  }
  // The market has to recognise the token before it is saved, so a refused one doesn't replace the
  // token stored earlier.
  const std::string handle = TRY(market::Who({}, kWhoLimit, token));
  TRY_VOID(market::SaveToken(token));
  c.out << Sprintf("signed in as @%s · glintry-pro market publish file.glintry\n", SafeLine(handle));
  return {};
}

Status logout(Console& c) {
  // Signing out overwrites the stored token with an empty one; the marketplace isn't contacted,
  // hence the advice to delete the token there.
  TRY_VOID(market::SaveToken(""));
  c.out << Sprintf(
      "signed out of the marketplace on this computer; delete the token on %s too if you're done "
      "with it\n",
      site::kName);
  return {};
}

Status market(Console& c, const std::vector<std::string>& args) {
  bool* asJSON = nullptr;
  std::string *name = nullptr, *id = nullptr, *version = nullptr, *licence = nullptr, *description = nullptr,
              *rules = nullptr, *keyboard = nullptr, *out = nullptr;
  // The callback only registers flags and keeps pointers to their values. They are read after this
  // call has succeeded, and a failure returns before the null pointers could be used.
  auto set = TRY(Flags(c, "market", args, [&](FlagSet& f) {
    asJSON = &f.Bool("json", false, "print JSON");
    name = &f.String("name", "", "export: the item's name");
    id = &f.String("id", "", "export: its id (default: made from the name)");
    version = &f.String("version", "", "export: its version (default 1.0)");
    licence = &f.String("licence", "", "export: its licence, as an SPDX name such as MIT");
    description = &f.String("description", "", "export: what it is, in a sentence");
    rules =
        &f.String("rules", "",
                  "export pack: the rules' IDs, comma-separated (default all; glintry-pro rules lists them)");
    keyboard = &f.String("keyboard", "", "export map: the keyboard's name (default this one)");
    out = &f.String("o", "", "export: write to this file, not the screen");
  }));
  const Options o{*asJSON, *name, *id, *version, *licence, *description, *rules, *keyboard, *out};
  const std::string sub = set->Arg(0);
  std::vector<std::string> words;
  // The size check keeps begin() + 1 valid when no argument was given.
  if (set->Args().size() > 1) words.assign(set->Args().begin() + 1, set->Args().end());
  // The rest of the line forms one argument, so search words and names with spaces work unquoted.
  // Flags have been taken out by now.
  const std::string arg = Join(words, " ");
  if (sub.empty() || sub == "search") return search(c, o, arg);
  if (sub == "show") return show(c, o, arg);
  if (sub == "install") return install(c, arg);
  if (sub == "remove") {
    if (arg.empty()) return Fail(Error("market remove: which item? glintry-pro market list shows them"));
    return Call("market-remove", json::Write(control::MarketRemoveArgs{arg}));
  }
  if (sub == "list") return list(c, o);
  if (sub == "export") return exportItem(c, o, arg);
  if (sub == "publish") return publish(c, o, arg);
  if (sub == "login") return login(c, arg);
  if (sub == "logout") return logout(c);
  return Fail(Error("market: want search, show, install, remove, list, export, publish, login or logout"));
}

// Errors may quote the market's texts (its refusals, an item's names): they reach the terminal
// without control characters too, still matching what they wrap.
Status cmdMarket(Console& c, const std::vector<std::string>& args) {
  Status st = market(c, args);
  // An error whose text needs no change is returned untouched, as is success.
  if (st || Safe(st.error().Message()) == st.error().Message()) return st;
  return Fail(Error::Wrap(Safe(st.error().Message()), st.error()));
}

}  // namespace

namespace {

constexpr Command kCommands[] = {
    {"market",
     "[search words | show item | install item | remove id | list | export look|pack|map|ambient -name n | "
     "publish file | login | logout] [-json]",
     "looks, rule packs and key maps: item is an ID, a .glintry file or a link", cmdMarket}};

}  // namespace

// constinit makes the compiler reject any run-time initialisation, so the table can be read before
// main starts, whatever the order of the other files' initialisers.
constinit const std::span<const Command> kMarketCommands = kCommands;

}  // namespace glintry::cli
