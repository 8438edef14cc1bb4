// The sinks of the importers' records: the import's, which sends each record with its write
// call, and the plan's (IMPORT ... /CHECK), which reads what the server holds with the
// record's read call and prints, per record, what the write would change.
#include <cstdint>
#include <cstdio>
#include <string>

#include <windows.h>

#include "CCurrency.h"
#include "CStr.h"
#include "Extract.h"
#include "ImportSink.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// What the import reads back for a real that the export writes with that many decimals: the
// text of the value, rounded to four decimals as the reader rounds every decimal.
double RealReadBack(double value, int decimals) {
  CStr text;
  text.Format("%.*f", decimals, value);
  CCurrency rounded;
  rounded.FromDouble(text.ToDouble());
  return rounded.ToDouble();
}

// What the import reads back for a text that the export writes: "<null>" for a null text,
// control characters as spaces, the text cut to its line, the low byte of each character,
// then the reader's trimming (leading and trailing blanks) and its one pair of quotes.
std::basic_string<WCHAR> TextReadBack(const char* key, BSTR value) {
  if (value == nullptr) return TEXT("<null>");
  bool controls = false;
  bool cut = false;
  std::basic_string<WCHAR> text = FileText(key, value, &controls, &cut);
  for (WCHAR& c : text) c = static_cast<WCHAR>(c & 0xFFu);
  size_t begin = 0;
  while (begin < text.size() && text[begin] == TEXT(' ')) ++begin;
  size_t end = text.size();
  while (end > begin && text[end - 1] == TEXT(' ')) --end;
  text = text.substr(begin, end - begin);
  if (!text.empty() && text.front() == TEXT('"') && text.back() == TEXT('"'))
    text = text.size() == 1 ? std::basic_string<WCHAR>() : text.substr(1, text.size() - 2);
  return text;
}

bool Same(const CField& sent, const CField& held) {
  switch (sent.kind) {
    case CField::Kind::kInt:
      return sent.integer == held.integer || sent.integer == held.integerBack;
    case CField::Kind::kReal:
      return sent.real == held.real || sent.real == held.realBack;
    case CField::Kind::kText:
      return (!held.null && sent.text == held.text) || sent.text == held.textBack;
  }
  return false;
}

// A value as the plan shows it: numbers as they are, texts in quotes with every character
// that a console line cannot hold as '?', a null text as null.
std::string Shown(const CField& field) {
  char buffer[64];
  switch (field.kind) {
    case CField::Kind::kInt:
      snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(field.integer));
      return buffer;
    case CField::Kind::kReal:
      snprintf(buffer, sizeof buffer, "%.10g", field.real);
      return buffer;
    case CField::Kind::kText:
      break;
  }
  if (field.null) return "null";
  std::string shown = "'";
  for (WCHAR c : field.text) {
    if (c < 0x20 || c == 0x7F || c > 0xFF)
      shown += '?';
    else
      shown += static_cast<char>(c);
  }
  shown += "'";
  return shown;
}

std::string KeyShown(const CField& field) {
  return field.inFile ? field.key : field.key + " (not in the file)";
}

}  // namespace

void CFields::Int(const char* key, int32_t value, int32_t readBack) {
  CField field;
  field.key = key;
  field.integer = value;
  field.integerBack = readBack;
  fields_.push_back(field);
}

void CFields::Short(const char* key, int32_t value) { Int(key, value, Low16(value)); }

void CFields::Real(const char* key, double value, int decimals, double writtenAbove) {
  CField field;
  field.key = key;
  field.kind = CField::Kind::kReal;
  field.real = value;
  field.realBack = value > writtenAbove ? RealReadBack(value, decimals) : 0.0;
  fields_.push_back(field);
}

void CFields::Text(const char* key, BSTR value) {
  CField field;
  field.key = key;
  field.kind = CField::Kind::kText;
  field.null = value == nullptr;
  if (value != nullptr) field.text.assign(value, SysStringLen(value));
  field.textBack = TextReadBack(key, value);
  fields_.push_back(field);
}

void CFields::IntNotInFile(const char* key, int32_t value) {
  Int(key, value);
  fields_.back().inFile = false;
}

void CFields::RealNotInFile(const char* key, double value) {
  CField field;
  field.key = key;
  field.kind = CField::Kind::kReal;
  field.inFile = false;
  field.real = value;
  field.realBack = value;
  fields_.push_back(field);
}

bool CServerSink::Write(const CRecordCall& record) {
  return run_.CheckResult(record.SendFailed(), record.Send());
}

void CServerSink::Mark(const char* text) { fputs(text, stdout); }

void CServerSink::Refused(const char* message) {
  printf("%s\n", message);
  run_.CountFailure();
}

void CPlanSink::PrintOnce(const std::string& line) {
  for (const std::string& done : printed_)
    if (done == line) return;
  printed_.push_back(line);
  printf("%s\n", line.c_str());
  ++notImported_;
}

bool CPlanSink::Write(const CRecordCall& record) {
  CFields sent;
  record.Describe(sent);
  const std::string identity = record.Identity();
  const std::string label = record.Label();

  Planned* earlier = nullptr;
  for (Planned& p : planned_)
    if (p.identity == identity) earlier = &p;

  CFields held;
  bool fresh = false;
  if (earlier != nullptr) {
    held = earlier->fields;
  } else {
    int32_t code = record.Read(held);
    if (code == VQ_E_UNKNOWN_RECORD) {
      fresh = true;
    } else if (!run_.CheckResult(record.ReadFailed(), code)) {
      readFailed_ = true;
      return false;
    } else if (held.List().size() != sent.List().size()) {
      printf("%s: the server's record does not have the fields of the file's.\n", label.c_str());
      run_.CountFailure();
      readFailed_ = true;
      return false;
    }
  }

  if (fresh) {
    // The part of a record that is new itself (the prices of a new grade) is listed with it.
    const std::string part = record.Part();
    if (part.empty())
      printf("+ %s (new)\n", label.c_str());
    else if (label != lastNewLabel_)
      printf("+ %s %s (new)\n", label.c_str(), part.c_str());
    if (part.empty()) lastNewLabel_ = label;
    // The values the file carries; the others are the import's own (0.0, the hose's place).
    for (const CField& field : sent.List())
      if (field.inFile) printf("    %s: %s\n", field.key.c_str(), Shown(field).c_str());
    Note(newLabels_, label);
  } else {
    if (record.Part().empty()) lastNewLabel_.clear();
    bool changed = false;
    for (size_t i = 0; i < sent.List().size(); ++i) {
      const CField& now = sent.List()[i];
      const CField& before = held.List()[i];
      if (Same(now, before)) continue;
      printf("~ %s %s: %s -> %s\n", label.c_str(), KeyShown(now).c_str(), Shown(before).c_str(),
             Shown(now).c_str());
      changed = true;
    }
    if (changed) Note(changedLabels_, label);
  }

  if (earlier != nullptr)
    earlier->fields = sent;
  else
    planned_.push_back({identity, sent});
  return true;
}

void CPlanSink::Note(std::vector<std::string>& labels, const std::string& label) {
  for (const std::string& l : labels)
    if (l == label) return;
  labels.push_back(label);
}

bool CPlanSink::Skipped(const char* section, const char* reason) {
  PrintOnce(std::string("! [") + section + "] not imported: " + reason);
  return false;
}

void CPlanSink::Refused(const char* message) { PrintOnce(std::string("! ") + message); }

int CPlanSink::Finish() {
  // A section whose record is new counts as new also when a part of it changes later.
  int changed = 0;
  for (const std::string& label : changedLabels_) {
    bool fresh = false;
    for (const std::string& n : newLabels_) fresh = fresh || n == label;
    if (!fresh) ++changed;
  }
  const int fresh = static_cast<int>(newLabels_.size());
  printf("\n%d new, %d changed, %d not imported.\n", fresh, changed, notImported_);
  if (readFailed_) {
    printf("The plan is not complete: a read call failed.\n");
    return -1;
  }
  if (fresh + changed == 0) {
    printf("Nothing would change.\n");
    return 0;
  }
  printf("The import would make these changes.\n");
  return 1;
}
