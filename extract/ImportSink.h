// Where the importers' records go. Every importer reads its section into the record it would
// send and hands it to a sink: the import's sink sends it with the record's write call; the
// plan's sink (IMPORT ... /CHECK) reads what the server holds with the record's read call and
// prints what the write would change, without writing. Both take the same records from the
// same importers, so the plan shows what the import would write and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

// One value of a record, under the key that carries it in the file, as the comparison of the
// plan sees it. readBack is what the import would send for the value after the round trip
// through the file (export, then import): the server's value as the export writes it and the
// import reads it back. A value that equals the sent value only after that trip (a date with
// five decimals, a factor of 0, a hose price of 0.1 or less) is one that the file carries one
// way only, not a change.
struct CField {
  enum class Kind { kInt, kReal, kText };
  std::string key;
  Kind kind = Kind::kInt;
  bool inFile = true;  // false: a value that the file does not carry and the import resets
  int64_t integer = 0;
  int64_t integerBack = 0;
  double real = 0.0;
  double realBack = 0.0;
  bool null = false;  // a text that the server holds as null
  std::basic_string<WCHAR> text;
  std::basic_string<WCHAR> textBack;
};

// The values of one record in the order of the write call.
class CFields {
 public:
  // readBack: what the file gives back for the value (the 16-bit reduction, a 0 factor sent
  // as 1).
  void Int(const char* key, int32_t value, int32_t readBack);
  void Int(const char* key, int32_t value) { Int(key, value, value); }
  // A value of 16 bits in the write call that the server keeps wider.
  void Short(const char* key, int32_t value);
  // Written with that many decimals, and only when above writtenAbove (missing keys read 0).
  void Real(const char* key, double value, int decimals, double writtenAbove = -1e300);
  void Text(const char* key, BSTR value);
  // Values the write call carries that the file does not: the import sends them as it must
  // (0.0 for the reals, the hose's place and pump), whatever the server held.
  void IntNotInFile(const char* key, int32_t value);
  void RealNotInFile(const char* key, double value);

  const std::vector<CField>& List() const { return fields_; }

 private:
  std::vector<CField> fields_;
};

// A record that an importer would write: where it stands in the file, its write call, and
// the read call that gives what the server holds under the same identifier.
class CRecordCall {
 public:
  virtual ~CRecordCall() = default;
  // "pump 3", "hose 31", "grade 2 price 1": the server's record, for the plan's memory of
  // what the import would have written so far.
  virtual std::string Identity() const = 0;
  // "[Pump03]", "[Pump03] Hose2": how the plan names the record.
  virtual std::string Label() const = 0;
  // The part of the section that a record of its own fills ("Hose2", "Price01"), or "".
  virtual std::string Part() const { return ""; }
  virtual void Describe(CFields& fields) const = 0;
  // The write call and the message of its failure.
  virtual int32_t Send() const = 0;
  virtual const char* SendFailed() const = 0;
  // The read call: VQ_OK with what the server holds in fields, or the call's code.
  virtual int32_t Read(CFields& held) const = 0;
  virtual const char* ReadFailed() const = 0;
};

class CImportSink {
 public:
  virtual ~CImportSink() = default;
  virtual bool Planning() const = 0;
  // Writes the record (the import) or shows what writing it would change (the plan); false
  // when the call failed, after its report.
  virtual bool Write(const CRecordCall& record) = 0;
  // The import's progress marks: headings, "." per section, "*" per hose.
  virtual void Mark(const char* text) = 0;
  // A record the importer passes over without a message of the import's own (no Number, a
  // dependency that is not imported): false, and the plan says why.
  virtual bool Skipped(const char* section, const char* reason) = 0;
  // A record the import refuses with a message (a parent chain that loops); the message
  // without its line break.
  virtual void Refused(const char* message) = 0;
};

class CRun;

// The import's sink: the write calls, reported through the run's CheckResult.
class CServerSink : public CImportSink {
 public:
  explicit CServerSink(CRun& run) : run_(run) {}
  bool Planning() const override { return false; }
  bool Write(const CRecordCall& record) override;
  void Mark(const char* text) override;
  bool Skipped(const char*, const char*) override { return false; }
  void Refused(const char* message) override;

 private:
  CRun& run_;
};

// The plan's sink. It remembers what the import would have written so far, so a record the
// import writes again (a parent product, a port's second section) is compared with that.
class CPlanSink : public CImportSink {
 public:
  explicit CPlanSink(CRun& run) : run_(run) {}
  bool Planning() const override { return true; }
  bool Write(const CRecordCall& record) override;
  void Mark(const char*) override {}
  bool Skipped(const char* section, const char* reason) override;
  void Refused(const char* message) override;
  // Prints the plan's last line; 0 when nothing would change, 1 when something would, -1
  // when a read call failed.
  int Finish();

 private:
  struct Planned {
    std::string identity;
    CFields fields;
  };
  // Prints a line once: the import tries a record again for each record that needs it.
  void PrintOnce(const std::string& line);
  static void Note(std::vector<std::string>& labels, const std::string& label);

  CRun& run_;
  std::vector<Planned> planned_;
  std::vector<std::string> printed_;
  std::string lastNewLabel_;
  // The sections with a record that would be new, and those that would change.
  std::vector<std::string> newLabels_;
  std::vector<std::string> changedLabels_;
  int notImported_ = 0;
  bool readFailed_ = false;
};
