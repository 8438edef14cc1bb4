#include "SetupCheck.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include "vq/cmdline.h"

#include "CStr.h"
#include "ScriptTokenizer.h"

namespace {

struct CommandRule {
  const char* name;
  int arguments;
  const char* argumentNames[2];
  const char* takes;    // what the command takes, for "md takes only its folder"
  bool pathArguments;   // the arguments name files or folders
};

// What the board's interpreter takes from each line.
constexpr CommandRule kCommands[] = {
    {"rem", 1, {"comment", nullptr}, "comment", false},
    {"exec", 2, {"program", "command line"}, "program and command line", true},
    {"copy", 2, {"source", "destination folder"}, "source and destination folder", true},
    {"md", 1, {"folder", nullptr}, "folder", true},
    {"rd", 1, {"folder", nullptr}, "folder", true},
    {"del", 1, {"pattern", nullptr}, "pattern", true},
    {"save", 1, {"word (any word will do)", nullptr}, "word", false},
    {"set", 2, {"parameter", "value"}, "parameter and value", false},
    {"get", 1, {"parameter", nullptr}, "parameter", false},
};

constexpr const char* kParameters[] = {"BoardName", "DHCP", "IP", "SUBNETMASK", "DNS", "TFTP"};

// The bytes a UTF-8 editor may put before the first line.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkSize = 3;

struct Word {
  std::string text;
  bool quoted;   // a double quote switched quoted mode in this word
  size_t start;  // offset of its first character in the piece's text
};

// One piece of the script as the board runs it: a line, or the rest of a long line.
struct Piece {
  int line = 0;
  bool rest = false;            // continues the line before (beyond its 99th character)
  std::string text;       // the piece as the board tokenizes it (trailing codes 1-32 removed)
  std::vector<Word> words;
  bool openQuote = false;   // a double quote was left open at the end of the line
  bool emptyOpen = false;   // ... and the word it opened is empty (a lone double quote)
  std::vector<std::string> warnings;
};

enum class Encoding { kPlain, kUtf8Mark, kUtf16Little, kUtf16Big };

struct FileBytes {
  Encoding encoding = Encoding::kPlain;
  bool utf16Mark = false;
  std::vector<int> zeroLines;  // lines of the file (from 1) that hold a zero byte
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

bool SameWord(const std::string& word, const char* name) { return NarrowCompareNoCase(word.c_str(), name) == 0; }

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

// The words in brackets, one after the other.
std::string ShowAll(const std::vector<Word>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += Show(words[i].text);
  }
  return out;
}

// The text written as one script word that the board reads back as exactly this text: a
// double quote doubled, the whole in double quotes when it holds a space.
std::string ScriptWord(const std::string& text) {
  std::string body;
  for (char c : text) {
    if (c == '"') body += "\"\"";
    else body += c;
  }
  if (text.find(' ') == std::string::npos) return body;
  return Join({"\"", body, "\""});
}

// A command line written as exec's one script word: always in double quotes (so that a line
// of one space, for a program without arguments, stays a word), each double quote doubled.
std::string CommandLineWord(const std::string& line) {
  std::string body;
  for (char c : line) {
    if (c == '"') body += "\"\"";
    else body += c;
  }
  return Join({"\"", body, "\""});
}

// A suggested script line; one that the board would itself cut is said to be too long.
std::string Suggest(std::initializer_list<std::string_view> words) {
  std::string line;
  for (std::string_view word : words) {
    if (!line.empty()) line += ' ';
    line.append(word.data(), word.size());
  }
  if (line.size() >= kScriptLineSize) {
    line += Join({" (", std::to_string(line.size()), " characters: more than the ",
                  std::to_string(kScriptLineSize - 1), " the board reads as one line; shorten the paths)"});
  }
  return line;
}

bool StartsWithBackslash(const std::string& t) { return !t.empty() && t[0] == '\\'; }

bool HasWildCard(const std::string& t) { return t.find_first_of("*?") != std::string::npos; }

bool EndsWithNoCase(const std::string& t, const char* tail) {
  const size_t n = std::strlen(tail);
  return t.size() >= n && NarrowCompareNoCase(t.c_str() + t.size() - n, tail) == 0;
}

// "\Hard", or a path ending in it: the pen drive's folder, whose name holds a space.
bool IsHardDiskStub(const std::string& t) {
  return EndsWithNoCase(t, "\\Hard") && (t.size() == 5 || t[t.size() - 6] == '\\');
}

// The last part of a path: what follows its last backslash or forward slash.
std::string LastPart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Glob match without regard to letter case, '*' for any run and '?' for any one character.
bool Matches(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* starName = nullptr;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      starName = name;
    } else if (*pattern != '\0' && (*pattern == '?' || fold(*pattern) == fold(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// --- What the network settings library takes in a save ----------------------------------
// Addresses: four decimal parts 0 to 255 of 1 to 3 digits joined by dots, no leading zero
// ("010" could be read as octal), nothing else. A mask: such an address whose bits are ones,
// then zeros, with at least one one. A board name: one host-name label of 1 to 15 letters,
// digits and hyphens, neither first nor last a hyphen. The library refuses anything else,
// and so any text with a character beyond 7-bit ASCII.

bool ParseDotted(const std::string& text, unsigned long& value) {
  value = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    const size_t start = pos;
    unsigned number = 0;
    while (pos < text.size() && pos - start < 4 && text[pos] >= '0' && text[pos] <= '9') {
      number = number * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const size_t digits = pos - start;
    if (digits == 0 || digits > 3 || number > 255) return false;
    if (digits > 1 && text[start] == '0') return false;
    value = (value << 8) | number;
  }
  return pos == text.size();
}

bool IsAddress(const std::string& text) {
  unsigned long value;
  return ParseDotted(text, value);
}

bool IsMask(const std::string& text) {
  unsigned long value;
  if (!ParseDotted(text, value) || value == 0) return false;
  const unsigned long hostBits = ~value & 0xFFFFFFFFul;
  return (hostBits & (hostBits + 1)) == 0;
}

bool IsBoardName(const std::string& text) {
  if (text.empty() || text.size() > 15 || text.front() == '-' || text.back() == '-') return false;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
  }
  return true;
}

// --- The command line a program gets ---------------------------------------------------

// The arguments the program sees in its command line, split by the platform's rules.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<char> storage(line.size() + 1);
  std::vector<char*> argv(line.size() / 2 + 2);
  const int count = VQSplitCommandLine(line.c_str(), storage.data(), storage.size(), argv.data(),
                                       static_cast<int>(argv.size()));
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[static_cast<size_t>(i)]);
  return out;
}

// One argument written into a command line so that the program's split gives it back.
std::string CommandLineArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// A command line whose arguments the program would split inside the pen drive's "\Hard Disk":
// the first such split (the "\Hard" argument and the one after it), and the line with every
// such path joined and quoted for the program.
struct CommandLineSplit {
  bool found = false;
  std::string stub, next;
  std::string fixed;
};

CommandLineSplit FindArgumentSplit(const std::string& line) {
  CommandLineSplit split;
  std::vector<std::string> arguments = SplitCommandLine(line);
  for (size_t i = 0; i + 1 < arguments.size();) {
    if (IsHardDiskStub(arguments[i]) && !StartsWithBackslash(arguments[i + 1])) {
      if (!split.found) {
        split.found = true;
        split.stub = arguments[i];
        split.next = arguments[i + 1];
      }
      arguments[i] += ' ';
      arguments[i] += arguments[i + 1];
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  if (split.found) {
    for (const std::string& argument : arguments) {
      if (!split.fixed.empty()) split.fixed += ' ';
      split.fixed += CommandLineArgument(argument);
    }
  }
  return split;
}

// The command line as it should be written, given what the technician meant it to be: as it
// is, unless the program would split a path of the pen drive in it.
std::string IntendedCommandLine(const std::string& meant) {
  const CommandLineSplit split = FindArgumentSplit(meant);
  return split.found ? split.fixed : meant;
}

// --- The checks of one piece ------------------------------------------------------------

using Warn = std::vector<std::string>;

// What the board does with the path command's words.
std::string PathAction(const std::string& name, const std::vector<Word>& words) {
  if (name == "copy") {
    return Join({"the board copies ", Show(words[1].text), " into the folder ", Show(words[2].text)});
  }
  if (name == "md") return Join({"the board makes the folder ", Show(words[1].text)});
  if (name == "rd") return Join({"the board removes the folder ", Show(words[1].text)});
  return Join({"the board deletes ", Show(words[1].text)});
}

// copy, md, rd, del: a path split at a space, or words the command does not take. True when
// it warned (the other checks of the words would then look at the wrong pieces).
bool CheckPathWords(const CommandRule& rule, const std::vector<Word>& words, Warn& warn) {
  const size_t given = words.size() - 1;
  const size_t taken = static_cast<size_t>(rule.arguments);
  if (given < taken) {
    // A missing word is warned already; "\Hard" alone still tells of a split.
    for (size_t i = 1; i < words.size(); ++i) {
      if (!words[i].quoted && IsHardDiskStub(words[i].text)) {
        std::string split = Show(words[i].text);
        if (i + 1 < words.size()) split += Join({" and ", Show(words[i + 1].text)});
        warn.push_back(Join({"unquoted path split at a space into ", split,
                             ": enclose a path that holds a space in double quotes"}));
        return true;
      }
    }
    return false;
  }
  int stub = -1;
  for (size_t i = 1; i <= taken; ++i) {
    if (!words[i].quoted && IsHardDiskStub(words[i].text)) {
      stub = static_cast<int>(i);
      break;
    }
  }
  const bool extra = given > taken;
  if (!extra && stub < 0) return false;

  std::string action = PathAction(rule.name, words);
  if (extra) action += Join({" and ignores ", ShowAll(words, taken + 1)});

  // Where the spaces most likely were: an unquoted word that does not start a new path
  // (no leading backslash) goes on with the word before it.
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 1; i < words.size(); ++i) {
    const bool startsPath = words[i].quoted || StartsWithBackslash(words[i].text) || groups.empty() ||
                            words[groups.back().front()].quoted;
    if (startsPath) groups.push_back({i});
    else groups.back().push_back(i);
  }
  if (groups.size() == taken) {
    for (const std::vector<size_t>& group : groups) {
      if (group.size() < 2) continue;
      std::vector<std::string> fixed;
      for (const std::vector<size_t>& g : groups) {
        std::string path;
        for (size_t i : g) {
          if (!path.empty()) path += ' ';
          path += words[i].text;
        }
        fixed.push_back(ScriptWord(path));
      }
      const std::string line = taken == 1 ? Suggest({words[0].text, fixed[0]})
                                          : Suggest({words[0].text, fixed[0], fixed[1]});
      warn.push_back(Join({"unquoted path split at a space into ", Show(words[group[0]].text), " and ",
                           Show(words[group[1]].text), ": ", action,
                           "; enclose a path that holds a space in double quotes: ", line}));
      return true;
    }
  }
  if (stub >= 0) {
    const size_t at = static_cast<size_t>(stub);
    std::string split = Show(words[at].text);
    if (at + 1 < words.size()) split += Join({" and ", Show(words[at + 1].text)});
    warn.push_back(Join({"unquoted path split at a space into ", split, ": ", action,
                         "; enclose a path that holds a space in double quotes"}));
    return true;
  }
  warn.push_back(Join({rule.name, " takes only its ", rule.takes, ": ", action,
                       "; enclose a path that holds a space in double quotes"}));
  return true;
}

// A source or pattern whose folder part ends in a forward slash: the file search takes the
// slash as a separator, but the board builds each found file's path from the text up to the
// last backslash only.
void CheckForwardSlash(const std::vector<Word>& words, bool copy, Warn& warn) {
  const std::string& source = words[1].text;
  const size_t slash = source.rfind('/');
  const size_t backslash = source.rfind('\\');
  if (slash == std::string::npos || (backslash != std::string::npos && backslash > slash)) return;
  const std::string name = source.substr(slash + 1);
  const std::string searched = source.substr(0, slash);
  const std::string kept = backslash == std::string::npos ? std::string() : source.substr(0, backslash + 1);
  std::string used;
  if (HasWildCard(name)) {
    used = Join({"the files of the names it finds ", copy ? "from " : "in ",
                 kept.empty() ? std::string("the current folder") : Show(kept)});
  } else {
    used = Show(kept + name);
  }
  std::string fixedSource = source;
  for (char& c : fixedSource) {
    if (c == '/') c = '\\';
  }
  const std::string line = copy ? Suggest({words[0].text, ScriptWord(fixedSource), ScriptWord(words[2].text)})
                                : Suggest({words[0].text, ScriptWord(fixedSource)});
  warn.push_back(Join({"forward slash in ", copy ? "the source " : "the pattern ", Show(source), ": the board looks for ",
                       Show(name), " in ", Show(searched), " but ", copy ? "copies " : "deletes ", used,
                       " (it takes the folder only up to the last backslash), so it ",
                       copy ? "copies" : "deletes", " the wrong file or none; write backslashes: ", line}));
}

// copy's destination must be a folder: the board adds "\" and each found name to it.
void CheckCopyDestination(const std::vector<Word>& words, Warn& warn) {
  const std::string& source = words[1].text;
  const std::string& destination = words[2].text;
  const std::string sourceName = LastPart(source);
  const std::string separator = !destination.empty() && destination.back() == '\\' ? "" : "\\";
  const std::string target =
      Join({destination, separator, HasWildCard(sourceName) || sourceName.empty() ? "<name>" : sourceName});
  if (HasWildCard(destination)) {
    warn.push_back(Join({"the destination ", Show(destination), " holds a wild card: the board copies each file to ",
                         Show(target), ", a path it cannot make, so no file is copied; give the folder to copy into"}));
    return;
  }
  const std::string last = LastPart(destination);
  if (last.empty() || sourceName.empty()) return;
  bool namesFile = false;
  if (!HasWildCard(sourceName)) {
    namesFile = NarrowCompareNoCase(last.c_str(), sourceName.c_str()) == 0;
  } else {
    // "*.txt" into "...\notes.txt": the name of a file of the kind copied. A pattern whose
    // extension is a wild card ("*.*") says nothing of the folder's name.
    const size_t dot = sourceName.rfind('.');
    namesFile = dot != std::string::npos && !HasWildCard(sourceName.substr(dot)) &&
                last.find('.') != std::string::npos && Matches(sourceName.c_str(), last.c_str());
  }
  if (!namesFile) return;
  const size_t cut = destination.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? std::string() : destination.substr(0, cut);
  if (cut == 0) folder = "\\";
  std::string advice = "; copy takes the folder to copy into and keeps each file's name";
  if (!folder.empty()) {
    advice += Join({": ", Suggest({words[0].text, ScriptWord(source), ScriptWord(folder)})});
  }
  warn.push_back(Join({"the destination ", Show(destination), " names a file, not a folder: the board copies ",
                       HasWildCard(sourceName) ? "each file" : "the file", " to ", Show(target),
                       ", so nothing is copied unless a folder of that name exists", advice}));
}

// exec: the program and its command line are one word each.
void CheckExec(const std::vector<Word>& words, const std::string& text, Warn& warn) {
  const size_t given = words.size() - 1;
  if (given == 0) return;  // warned as missing
  if (given == 1) {
    warn.push_back(Join({"exec without a command line: the board does not start the program; give its arguments "
                         "as one quoted word, or a quoted space for none: ",
                         Suggest({"exec", ScriptWord(words[1].text), "\" \""})}));
    return;
  }
  const std::string& program = words[1].text;
  const std::string ignored = given > 2 ? Join({" and ignores ", ShowAll(words, 3)}) : std::string();
  const std::string runs = Join({"the board runs ", Show(program), " with the command line ", Show(words[2].text)});

  if (!words[1].quoted && IsHardDiskStub(program)) {
    // The program's path goes on up to the word that ends in ".exe", or else one word more.
    size_t end = 3;  // one past the program's last word
    for (size_t i = 2; i < words.size(); ++i) {
      if (words[i].quoted || StartsWithBackslash(words[i].text)) break;
      if (EndsWithNoCase(words[i].text, ".exe")) {
        end = i + 1;
        break;
      }
    }
    if (words[2].quoted || StartsWithBackslash(words[2].text)) end = 0;
    std::string advice = "; enclose a path that holds a space in double quotes";
    if (end > 0) {
      std::string path;
      for (size_t i = 1; i < end; ++i) {
        if (!path.empty()) path += ' ';
        path += words[i].text;
      }
      const std::string commandLine = end < words.size() ? IntendedCommandLine(text.substr(words[end].start)) : " ";
      advice += Join({": ", Suggest({"exec", ScriptWord(path), CommandLineWord(commandLine)})});
    }
    warn.push_back(Join({"unquoted path split at a space into ", Show(program), " and ", Show(words[2].text), ": ",
                         runs, ignored, advice}));
    return;
  }
  if (given > 2) {
    const std::string commandLine = IntendedCommandLine(text.substr(words[2].start));
    warn.push_back(Join({runs, " only", ignored, "; quote the whole command line: ",
                         Suggest({"exec", ScriptWord(program), CommandLineWord(commandLine)})}));
    return;
  }
  if (!words[2].quoted && IsHardDiskStub(words[2].text)) {
    warn.push_back(Join({"unquoted path split at a space into ", Show(words[2].text), ": ", runs,
                         "; enclose a path that holds a space in double quotes"}));
    return;
  }
  const std::vector<std::string> arguments = SplitCommandLine(words[2].text);
  if (arguments.size() == 1 && arguments[0].empty()) {
    warn.push_back(Join({"the board runs ", Show(program), " with one empty argument (two double quotes in a row "
                         "stand for one double quote character); to run it without arguments give a command line "
                         "of one space: ",
                         Suggest({"exec", ScriptWord(program), "\" \""})}));
    return;
  }
  const CommandLineSplit split = FindArgumentSplit(words[2].text);
  if (split.found) {
    warn.push_back(Join({"the program gets ", Show(split.stub), " and ", Show(split.next),
                         " as two arguments, since its command line splits at spaces as well; put a path that "
                         "holds a space in doubled double quotes inside the command line: ",
                         Suggest({"exec", ScriptWord(program), CommandLineWord(split.fixed)})}));
  }
}

// set: the value that the next save hands to the network settings library.
void CheckSetValue(const std::vector<Word>& words, Warn& warn) {
  const std::string& parameter = words[1].text;
  const std::string& value = words[2].text;
  if (words.size() > 3) {
    warn.push_back(Join({"set takes one value: the board sets ", Show(parameter), " to ", Show(value),
                         " and ignores ", ShowAll(words, 3),
                         SameWord(parameter, "BoardName") ? "; a board name cannot hold a space" : ""}));
  }
  if (SameWord(parameter, "DHCP")) {
    if (!SameWord(value, "yes") && !SameWord(value, "no")) {
      warn.push_back(Join({"set DHCP ", Show(value),
                           ": any value but yes switches DHCP off; write set DHCP yes or set DHCP no"}));
    }
    return;
  }
  const char* refused = nullptr;  // the rule the value breaks
  const char* what = nullptr;
  if (SameWord(parameter, "BoardName")) {
    if (!IsBoardName(value)) {
      warn.push_back(Join({"the board's save refuses the board name ", Show(value),
                           " (1 to 15 letters, digits and hyphens, not starting or ending with a hyphen): the "
                           "next save writes the addresses but not the board name, and reports failure"}));
    }
    return;
  }
  if (SameWord(parameter, "SUBNETMASK")) {
    if (!IsMask(value)) {
      refused = "(four numbers 0 to 255 joined by dots, without leading zeros, whose bits are ones then zeros, "
                "as 255.255.255.0)";
      what = "subnet mask ";
    }
  } else if (!IsAddress(value)) {
    refused = "(four numbers 0 to 255 joined by dots, without leading zeros)";
    what = SameWord(parameter, "IP") ? "IP address " : SameWord(parameter, "DNS") ? "DNS address " : "TFTP address ";
  }
  if (refused != nullptr) {
    warn.push_back(Join({"the board's save refuses the ", what, Show(value), " ", refused,
                         ": the next save fails and writes none of the network settings"}));
  }
}

// Adds the piece's own warnings for the words as checked. True when the piece is a set that
// changes the record.
bool Check(const std::vector<Word>& words, const Piece& piece, Warn& warn) {
  if (words.empty()) return false;
  for (const Word& w : words) {
    if (w.text.find('\t') != std::string::npos) {
      warn.push_back(Join({"tab inside the word ", Show(w.text), ": only spaces separate words"}));
    }
  }
  if (piece.openQuote) {
    if (piece.emptyOpen) {
      warn.push_back("double quote left open at the end of the line: the board takes nothing from it");
    } else {
      warn.push_back(Join({"double quote left open in ", Show(words.back().text),
                           ": the board takes the rest of the line, spaces and all, as this one word; close "
                           "the quote"}));
    }
  }
  const CommandRule* rule = FindCommand(words[0].text);
  if (rule == nullptr) {
    warn.push_back(Join({"unknown command ", Show(words[0].text), ": the board skips this line"}));
    return false;
  }
  const int given = static_cast<int>(words.size()) - 1;
  const std::string name = rule->name;
  if (given < rule->arguments && !(name == "exec" && given == 1)) {
    warn.push_back(Join({"missing ", rule->argumentNames[given], " after ", name,
                         ": the board does nothing with this line"}));
  }

  if (name == "exec") {
    CheckExec(words, piece.text, warn);
  } else if (rule->pathArguments) {
    const bool split = CheckPathWords(*rule, words, warn);
    if (!split && name == "copy" && given >= 2) {
      CheckForwardSlash(words, true, warn);
      CheckCopyDestination(words, warn);
    }
    if (!split && name == "del" && given >= 1) CheckForwardSlash(words, false, warn);
  }

  bool changes = false;
  if (name == "set" && given >= 1) {
    const bool known = KnownParameter(words[1].text);
    if (!known) warn.push_back(Join({"unknown parameter ", Show(words[1].text), " for set: the board changes nothing"}));
    if (known && given >= 2) {
      CheckSetValue(words, warn);
      changes = true;
    }
  }
  if (name == "get" && given >= 1 && !KnownParameter(words[1].text)) {
    warn.push_back(Join({"unknown parameter ", Show(words[1].text), " for get: the board shows nothing"}));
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

// Reads the whole file once for what the line reader cannot show (its encoding, zero bytes)
// and goes back to its start. False when it cannot be read or rewound.
bool ScanBytes(FILE* script, FileBytes& bytes) {
  unsigned char head[512];
  size_t headSize = 0;
  unsigned char chunk[4096];
  int line = 1;
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, script)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (headSize < sizeof head) head[headSize++] = chunk[i];
      if (chunk[i] == 0 && (bytes.zeroLines.empty() || bytes.zeroLines.back() != line)) bytes.zeroLines.push_back(line);
      if (chunk[i] == '\n') ++line;
    }
  }
  if (std::ferror(script) || std::fseek(script, 0, SEEK_SET) != 0) return false;
  if (headSize >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    bytes.encoding = Encoding::kUtf16Little;
    bytes.utf16Mark = true;
  } else if (headSize >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
    bytes.encoding = Encoding::kUtf16Big;
    bytes.utf16Mark = true;
  } else if (headSize >= kUtf8MarkSize && std::memcmp(head, kUtf8Mark, kUtf8MarkSize) == 0) {
    bytes.encoding = Encoding::kUtf8Mark;
  } else if (headSize >= 2) {
    // Text of 7-bit characters in UTF-16 has a zero byte beside every character.
    size_t zeroEven = 0, zeroOdd = 0;
    for (size_t i = 0; i < headSize; ++i) {
      if (head[i] == 0) ++(i % 2 == 0 ? zeroEven : zeroOdd);
    }
    if (zeroEven == 0 && zeroOdd * 4 >= headSize) bytes.encoding = Encoding::kUtf16Little;
    if (zeroOdd == 0 && zeroEven * 4 >= headSize) bytes.encoding = Encoding::kUtf16Big;
  }
  return true;
}

}  // namespace

int CheckSetupScript(FILE* script, FILE* out) {
  FileBytes bytes;
  if (script == nullptr || !ScanBytes(script, bytes)) return -1;

  std::vector<Piece> pieces;
  char line[kScriptLineSize];
  int fileLine = 0;
  bool previousEnded = true;
  size_t lineStart = 0;  // index of the first piece of the current file line
  bool lineWarned = false;
  bool ended = true;
  while (ReadScriptLine(script, line, &ended)) {
    Piece piece;
    piece.line = previousEnded ? ++fileLine : fileLine;
    piece.rest = !previousEnded;
    if (previousEnded) {
      lineStart = pieces.size();
      lineWarned = false;
    }
    previousEnded = ended;
    StripScriptLine(line);
    piece.text = line;
    const char* cursor = line;
    char word[kScriptWordSize];
    ScriptTokenInfo info;
    for (;;) {
      const bool got = NextToken(cursor, word, &info);
      if (info.openQuote) {
        piece.openQuote = true;
        piece.emptyOpen = !got;
      }
      if (!got) break;
      piece.words.push_back(Word{word, info.quoted, static_cast<size_t>(info.start - line)});
    }
    if (piece.rest && !piece.words.empty() && !lineWarned) {
      lineWarned = true;
      pieces[lineStart].warnings.push_back(
          "line longer than 99 characters: the board runs the part after the 99th character as "
          "a line of its own");
    }
    pieces.push_back(std::move(piece));
  }
  if (std::ferror(script)) return -1;

  if (bytes.encoding == Encoding::kUtf16Little || bytes.encoding == Encoding::kUtf16Big) {
    // Nothing of such a file reaches the board as written: one warning says why.
    for (Piece& piece : pieces) piece.warnings.clear();
    if (!pieces.empty()) {
      pieces[0].warnings.push_back(
          Join({"the script is UTF-16 text (",
                bytes.encoding == Encoding::kUtf16Little ? "little-endian" : "big-endian",
                bytes.utf16Mark ? ", with a byte-order mark" : "",
                "): the board reads it byte by byte and cuts every line at its first zero byte, so it runs "
                "none of its commands; save the script as plain text (ANSI or ASCII)"}));
    }
  } else {
    for (Piece& piece : pieces) {
      if (piece.rest) continue;
      for (int zeroLine : bytes.zeroLines) {
        if (zeroLine == piece.line) {
          piece.warnings.insert(piece.warnings.begin(), "zero byte in this line: the board reads the line only up to it");
        }
      }
    }
    // Every check but the save after a set looks at one piece alone.
    int pendingSet = -1;  // the first effective set since the last effective save
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::vector<Word> words = pieces[i].words;
      if (i == 0 && bytes.encoding == Encoding::kUtf8Mark) {
        pieces[i].warnings.push_back(
            Join({"the script starts with a UTF-8 byte-order mark (bytes EF BB BF): the board takes it as part of "
                  "the first word, ",
                  Show(words.empty() ? std::string(kUtf8Mark) : words[0].text),
                  ", which is no command, and skips the line; save the script as plain text without a "
                  "byte-order mark (ANSI or ASCII)"}));
        // The rest of the line is checked as it reads without the mark.
        if (!words.empty() && words[0].text.compare(0, kUtf8MarkSize, kUtf8Mark) == 0) {
          words[0].text.erase(0, kUtf8MarkSize);
          if (words[0].text.empty()) words.erase(words.begin());
        }
      }
      if (Check(words, pieces[i], pieces[i].warnings) && pendingSet < 0) pendingSet = static_cast<int>(i);
      if (words.size() >= 2 && SameWord(words[0].text, "save")) pendingSet = -1;
    }
    if (pendingSet >= 0) {
      pieces[static_cast<size_t>(pendingSet)].warnings.push_back(
          "set with no later save: this change and those after it never reach the device");
    }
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
