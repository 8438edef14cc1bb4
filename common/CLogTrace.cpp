// CLog: byte-frame lines (TraceFrame) and comma-separated event lines (LogEvent).
#include "CLog.h"

#include "CLogLine.h"

#if !defined(VQ_LOG_DESKTOP) && !defined(VQ_LOG_DEVICE)
#error "CLog is built in one of two forms: define VQ_LOG_DESKTOP or VQ_LOG_DEVICE"
#endif

namespace {

// Names of the kind and action codes 0-14, four characters each.
const char* const kKindNames[] = {"SRVC", "PUMP", "TANK", "HOSE", "GRAD", "VQID", "ATTD", "CARD",
                                  "PORT", "PROC", "POS ", "ATG ", "SENS", "PRSG", "USER"};
const char* const kActionNames[] = {"INIT", "TERM", "STRT", "STOP", "SPST", "ADD ", "DEL ", "EDIT",
                                    "PRIC", "OFPR", "OFLN", "EREV", "VQER", "MEM ", "RSET"};
// One count serves both tables, and CodeName accepts only arrays of exactly this size, so a new
// kind code needs a matching action entry, and the reverse.
constexpr int kNameCount = static_cast<int>(sizeof kKindNames / sizeof kKindNames[0]);
static_assert(sizeof kActionNames / sizeof kActionNames[0] == kNameCount);

// Codes below 0 or above 14 give "*UNK", four characters like the real names, so the fields keep
// their width.
const char* CodeName(const char* const (&names)[kNameCount], int code) {
  return code >= 0 && code < kNameCount ? names[code] : "*UNK";
}

// Kind 1 shows only digits as text, kind 2 the bytes 32 to 125 (so 126, '~', goes to hex), and any
// other kind puts every byte in hex.
bool Printable(uint8_t byte, int kind) {
  if (kind == 1) return byte >= '0' && byte <= '9';
  if (kind == 2) return byte >= 32 && byte <= 125;
  return false;
}

// The rendering of a frame: printable runs in double quotes, other bytes as uppercase hex pairs
// in bracketed groups. Stops at the buffer's end, keeping room to close what is open.
class CFrameText {
 public:
  CFrameText() { text_[0] = '\0'; }

  // Marks are written only when the state changes: with kind 2 the bytes 02 41 42 03 become
  // [02]"AB"[03], and 02 03 alone become [02 03].
  void Add(uint8_t byte, int kind) {
    static const char kHex[] = "0123456789ABCDEF";
    // The longest piece is four characters: a closing quote, a bracket and two hex digits.
    char piece[5];
    int n = 0;
    State next;
    if (Printable(byte, kind)) {
      if (state_ == kHexGroup) piece[n++] = ']';
      if (state_ != kText) piece[n++] = '"';
      piece[n++] = static_cast<char>(byte);
      next = kText;
    } else {
      if (state_ == kText) piece[n++] = '"';
      piece[n++] = state_ == kHexGroup ? ' ' : '[';
      piece[n++] = kHex[byte >> 4];
      piece[n++] = kHex[byte & 0x0F];
      next = kHexGroup;
    }
    // One character stays free for the closing mark, one for the terminator.
    if (length_ + n + 2 > kSize) {
      // The piece is dropped whole and the state stays as it was, so Finish still closes the run
      // that is really open.
      full_ = true;
      return;
    }
    for (int i = 0; i < n; ++i) text_[length_++] = piece[i];
    text_[length_] = '\0';
    state_ = next;
  }

  bool Full() const { return full_; }

  // The closing mark always fits, because Add keeps two places free. Resetting the state stops a
  // second call from adding another mark.
  const char* Finish() {
    if (state_ == kHexGroup) text_[length_++] = ']';
    if (state_ == kText) text_[length_++] = '"';
    state_ = kStart;
    text_[length_] = '\0';
    return text_;
  }

 private:
  static constexpr int kSize = CLogLine::kSize;
  enum State { kStart, kText, kHexGroup };
  char text_[kSize];
  int length_ = 0;
  State state_ = kStart;
  bool full_ = false;
};

}  // namespace

void CLog::TraceFrame(const char* label, const char* prefix, const uint8_t* bytes, int byteCount,
                      int number, int kind) {
  // Null bytes or a negative count are logged as an empty frame, "Len 000". Otherwise the full
  // count is printed, even when the rendering was cut.
  if (bytes == nullptr || byteCount < 0) byteCount = 0;
  CFrameText frame;
  for (int i = 0; i < byteCount && !frame.Full(); ++i) frame.Add(bytes[i], kind);
  // This points into frame's own buffer, so frame must live until Print returns.
  const char* rendering = frame.Finish();
  const char* shownPrefix = prefix != nullptr ? prefix : "";
  const char* separator = prefix != nullptr ? " " : "";
  const char* shownLabel = label != nullptr ? label : "";
  if (number >= 0) {
    Print("%s%sLen %03d %s %02d %s", shownPrefix, separator, byteCount, shownLabel, number,
          rendering);
  } else {
    Print("%s%sLen %03d %s %s", shownPrefix, separator, byteCount, shownLabel, rendering);
  }
}

void CLog::LogEvent(int kindCode, int actionCode, int firstNumber, int secondNumber,
                    const char* format, ...) {
  // There is no early return before Unlock, so the lock is released on the disabled path too.
  Lock();
  if (enabled_ && AnyOutput()) {
    // Starts empty so that a null format logs "" as its last field.
    char text[kEventTextMax + 1] = "";
    if (format != nullptr) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
    }
    CDateTime now;
    now.Now();
    char time[CDateTime::kFormatSize];
    now.Format(time, kLogDatePicture, kLogTimePicture);
    const char* kind = CodeName(kKindNames, kindCode);
    const char* action = CodeName(kActionNames, actionCode);
    // Kind 5 shows its first number in hex, at least six digits: 255 gives 0000FF, where other
    // kinds pad it with spaces to six places.
    if (kindCode == 5) {
      PrintRaw("%s,%s,%s,%06X,%6d,\"%s\"\n", time, kind, action,
               static_cast<unsigned>(firstNumber), secondNumber, text);
    } else {
      PrintRaw("%s,%s,%s,%6d,%6d,\"%s\"\n", time, kind, action, firstNumber, secondNumber, text);
    }
    CheckRotate();
  }
  Unlock();
}
