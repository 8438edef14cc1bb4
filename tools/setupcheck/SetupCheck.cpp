#include "SetupCheck.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "CStr.h"
#include "ScriptTokenizer.h"

namespace {

struct CommandRule {
  const char* name;
  int arguments;
  const char* argumentNames[2];
  bool pathArguments;  // the arguments name files or folders
};

// What the board's interpreter takes from each line.
constexpr CommandRule kCommands[] = {
    {"rem", 1, {"comment", nullptr}, false},
    {"exec", 2, {"program", "command line"}, true},
    {"copy", 2, {"source", "destination folder"}, true},
    {"md", 1, {"folder", nullptr}, true},
    {"rd", 1, {"folder", nullptr}, true},
    {"del", 1, {"pattern", nullptr}, true},
    {"save", 1, {"word (any word will do)", nullptr}, false},
    {"set", 2, {"parameter", "value"}, false},
    {"get", 1, {"parameter", nullptr}, false},
};

constexpr const char* kParameters[] = {"BoardName", "DHCP", "IP", "SUBNETMASK", "DNS", "TFTP"};

struct Word {
  std::string text;
  bool quoted;
};

// One piece of the script as the board runs it: a line, or the rest of a long line.
struct Piece {
  int line;
  bool rest;  // continues the line before (beyond its 99th character)
  std::vector<Word> words;
  std::vector<std::string> warnings;
};

const CommandRule* FindCommand(const std::string& word) {
  for (const CommandRule& rule : kCommands) {
    if (NarrowCompareNoCase(word.c_str(), rule.name) == 0) return &rule;
  }
  return nullptr;
}

bool KnownParameter(const std::string& word) {
  for (const char* name : kParameters) {
    if (NarrowCompareNoCase(word.c_str(), name) == 0) return true;
  }
  return false;
}

// The text with every byte outside 0x20-0x7E made visible.
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The pieces one after the other. Texts are built by appending: GCC 12 at -O3 warns of an
// overlap that cannot happen in "text" + std::string&& (GCC bugs 105329, 105651).
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece.data(), piece.size());
  return out;
}

// The word in brackets, as the listing shows words.
std::string Show(const std::string& text) {
  std::string shown = "[";
  shown += Visible(text);
  shown += ']';
  return shown;
}

bool StartsWithBackslash(const Word& w) { return !w.text.empty() && w.text[0] == '\\'; }

// "\Hard", or a path ending in it: the pen drive's folder, whose name holds a space.
bool IsHardDiskStub(const Word& w) {
  const std::string& t = w.text;
  return t.size() >= 5 && NarrowCompareNoCase(t.c_str() + t.size() - 5, "\\Hard") == 0 &&
         (t.size() == 5 || t[t.size() - 6] == '\\');
}

// Adds the piece's own warnings. True when the piece is a set that changes the record.
bool Check(Piece& piece) {
  auto warn = [&piece](const std::string& text) { piece.warnings.push_back(text); };
  const std::vector<Word>& words = piece.words;
  if (words.empty()) return false;
  for (const Word& w : words) {
    if (w.text.find('\t') != std::string::npos) {
      warn(Join({"tab inside the word ", Show(w.text), ": only spaces separate words"}));
    }
  }
  const CommandRule* rule = FindCommand(words[0].text);
  if (rule == nullptr) {
    warn(Join({"unknown command ", Show(words[0].text), ": the board skips this line"}));
    return false;
  }
  const int given = static_cast<int>(words.size()) - 1;
  const std::string name = rule->name;
  if (name == "exec" && given == 1) {
    warn("exec without a command line: the board does not start the program (give its "
         "arguments, or any word, as a second word)");
  } else if (given < rule->arguments) {
    warn(Join({"missing ", rule->argumentNames[given], " after ", name,
               ": the board does nothing with this line"}));
  }

  if (rule->pathArguments) {
    // A path that holds a space splits in two unless quoted: "\Hard Disk\x" gives [\Hard] and
    // [Disk\x]. Telltales: the pen drive's "\Hard" itself, and a path followed by a word that
    // goes on with a backslash or that the command does not even take.
    for (size_t i = 1; i < words.size(); ++i) {
      const Word& w = words[i];
      if (w.quoted || !StartsWithBackslash(w)) continue;
      const bool hasNext = i + 1 < words.size() && !words[i + 1].quoted;
      const bool nextGoesOn =
          hasNext && !StartsWithBackslash(words[i + 1]) &&
          (words[i + 1].text.find('\\') != std::string::npos || static_cast<int>(i + 1) > rule->arguments);
      if (IsHardDiskStub(w) || nextGoesOn) {
        std::string split = Show(w.text);
        if (hasNext) split += Join({" and ", Show(words[i + 1].text)});
        warn(Join({"unquoted path split at a space into ", split,
                   ": enclose a path that holds a space in double quotes"}));
        break;
      }
    }
  }

  bool changes = false;
  if (name == "set" && given >= 1) {
    const bool known = KnownParameter(words[1].text);
    if (!known) warn(Join({"unknown parameter ", Show(words[1].text), " for set: the board changes nothing"}));
    if (known && given >= 2) {
      if (NarrowCompareNoCase(words[1].text.c_str(), "DHCP") == 0 &&
          NarrowCompareNoCase(words[2].text.c_str(), "yes") != 0) {
        warn(Join({"set DHCP ", Show(words[2].text), ": any value but yes switches DHCP off"}));
      }
      changes = true;
    }
  }
  if (name == "get" && given >= 1 && !KnownParameter(words[1].text)) {
    warn(Join({"unknown parameter ", Show(words[1].text), " for get: the board shows nothing"}));
  }
  return changes;
}

void Print(const Piece& piece, FILE* out) {
  std::string label = Join({std::to_string(piece.line), piece.rest ? "+" : ""});
  std::string text;
  if (piece.words.empty()) {
    text = "(empty line)";
  } else {
    const CommandRule* rule = FindCommand(piece.words[0].text);
    const size_t used = rule != nullptr ? static_cast<size_t>(rule->arguments) + 1 : 1;
    text = Visible(piece.words[0].text);
    for (size_t i = 1; i < piece.words.size() && i < used; ++i) {
      text += ' ';
      text += Show(piece.words[i].text);
    }
    if (piece.words.size() > used) {
      text += "  (ignored:";
      for (size_t i = used; i < piece.words.size(); ++i) text += Join({" ", Show(piece.words[i].text)});
      text += ")";
    }
  }
  std::fprintf(out, "%5s  %s\n", label.c_str(), text.c_str());
  for (const std::string& w : piece.warnings) std::fprintf(out, "       warning: %s\n", w.c_str());
}

}  // namespace

int CheckSetupScript(FILE* script, FILE* out) {
  std::vector<Piece> pieces;
  char line[kScriptLineSize];
  int fileLine = 0;
  bool previousEnded = true;
  size_t lineStart = 0;  // index of the first piece of the current file line
  bool lineWarned = false;
  bool ended = true;
  while (ReadScriptLine(script, line, &ended)) {
    Piece piece{previousEnded ? ++fileLine : fileLine, !previousEnded, {}, {}};
    if (previousEnded) {
      lineStart = pieces.size();
      lineWarned = false;
    }
    previousEnded = ended;
    StripScriptLine(line);
    const char* cursor = line;
    char word[kScriptWordSize];
    ScriptTokenInfo info;
    while (NextToken(cursor, word, &info)) piece.words.push_back(Word{word, info.quoted});
    if (piece.rest && !piece.words.empty() && !lineWarned) {
      lineWarned = true;
      pieces[lineStart].warnings.push_back(
          "line longer than 99 characters: the board runs the part after the 99th character as "
          "a line of its own");
    }
    pieces.push_back(std::move(piece));
  }
  if (script == nullptr || std::ferror(script)) return -1;

  // Every check but the save after a set looks at one piece alone.
  int pendingSet = -1;  // the first effective set since the last effective save
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (Check(pieces[i]) && pendingSet < 0) pendingSet = static_cast<int>(i);
    const std::vector<Word>& w = pieces[i].words;
    if (w.size() >= 2 && NarrowCompareNoCase(w[0].text.c_str(), "save") == 0) pendingSet = -1;
  }
  if (pendingSet >= 0) {
    pieces[static_cast<size_t>(pendingSet)].warnings.push_back(
        "set with no later save: this change and those after it never reach the device");
  }

  int warnings = 0;
  for (const Piece& piece : pieces) {
    Print(piece, out);
    warnings += static_cast<int>(piece.warnings.size());
  }
  if (warnings == 0) std::fprintf(out, "no warnings\n");
  else std::fprintf(out, "%d warning(s)\n", warnings);
  return warnings;
}
