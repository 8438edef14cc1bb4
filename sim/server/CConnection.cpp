/*
 * Turns the byte stream of one client into served requests and appended answers. Feed cuts the
 * stream into frames, a 4-byte size and a body, and hands the bodies in order to ServeFrame, which
 * decodes and checks the request, consults the fault plan, lets ServeCall do the work and saves
 * after a write. A false result from ServeFrame travels out through Feed to end the connection;
 * answers already in output_ stay there. request_ refers to the bytes being served, so they must
 * not move until ServeFrame returns.
 */
#include "CConnection.h"

#include "VQClient.h"
#include "WireCalls.h"

bool CConnection::Feed(const uint8_t* data, size_t size) {
  // Whole frames are served where they lie: from the bytes that came when nothing was left
  // over, from the bytes kept with them otherwise. Only a partial frame is kept.
  bool kept = !input_.empty();
  if (kept) {
    input_.insert(input_.end(), data, data + size);
    data = input_.data();
    size = input_.size();
  }
  size_t used = 0;
  bool keep = true;
  while (keep) {
    uint32_t bodySize = 0;
    int peek = WirePeekFrame(data + used, size - used, &bodySize);
    if (peek == 0) break;
    if (peek < 0) {
      if (context_.log) {
        std::fprintf(context_.log, "vqserver: client %d: frame size out of range; closing\n",
                     number_);
      }
      keep = false;
      break;
    }
    if (size - used - 4 < bodySize) break;
    keep = ServeFrame(data + used + 4, bodySize);
    used += 4 + bodySize;
  }
  if (!keep) {
    input_.clear();
    return false;
  }
  // Ten bytes that begin with a frame of a 3-byte body give used = 7 and leave 3 for the next
  // Feed. When data points into input_ the served part is erased in place, because a vector must
  // not be assigned from its own elements.
  if (kept) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
  } else {
    input_.assign(data + used, data + size);
  }
  return true;
}

bool CConnection::ServeFrame(const uint8_t* body, size_t size) {
  WireView& request = request_;
  if (WireDecodeView(body, size, request) != WireStatus::Ok || request.kind != kWireRequest) {
    if (context_.log) {
      std::fprintf(context_.log, "vqserver: client %d: malformed frame; closing\n", number_);
    }
    return false;
  }
  answer_.Clear();
  const WireCallInfo* info = WireFindCall(request.call);
  if (info == nullptr) {
    Answer(request, VQ_E_UNKNOWN_CALL);
    return true;
  }
  if (!WireMatches(request, info->request)) {
    Log(request, "fields do not match the call", VQ_E_BAD_ARGUMENT);
    Answer(request, VQ_E_BAD_ARGUMENT);
    return true;
  }

  // Unknown calls and requests with wrong fields have been answered by now, so they do not count
  // towards the n-th request of a fault rule.
  int32_t code = VQ_OK;
  FaultAction fault =
      context_.faults != nullptr ? context_.faults->Next(request.call, &code) : FaultAction::None;
  switch (fault) {
    case FaultAction::Drop:
      Log(request, "dropping the connection", 0);
      return false;
    case FaultAction::Silent:
      Log(request, "not answered", 0);
      return true;
    case FaultAction::Fail:
      Log(request, "injected failure", code);
      Answer(request, code);
      return true;
    case FaultAction::None:
      break;
  }

  bool wrote = false;
  code = ServeCall(*context_.station, session_, request, answer_, &wrote);
  // A failed save replaces the call's own result, so the answer carries no fields. Calls that
  // leave wrote false skip the save.
  if (wrote && context_.save && !context_.save()) code = VQ_E_SAVE_FAILED;
  Log(request, nullptr, code);
  Answer(request, code);
  return true;
}

void CConnection::Answer(const WireView& request, int32_t code) {
  if (WireEncodeValues(kWireResponse, request.call, request.sequence, code, answer_.Fields(),
                       code == VQ_OK ? answer_.Count() : 0, output_)) {
    return;
  }
  // Fields that do not fit one frame: the call fails instead.
  WireEncodeValues(kWireResponse, request.call, request.sequence, VQ_E_FAILED, nullptr, 0, output_);
}

void CConnection::WriteLog(const WireView& request, const char* what, int32_t code) {
  const WireCallInfo* info = WireFindCall(request.call);
  std::string args;
  for (size_t i = 0; i < request.count; ++i) {
    const WireField& v = request.fields[i];
    if (!args.empty()) args += ", ";
    char text[48];
    switch (v.type) {
      case 'd': std::snprintf(text, sizeof text, "%.17g", v.real); break;
      case 'q': std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v.integer)); break;
      case 's':
        if (v.isNull) {
          std::snprintf(text, sizeof text, "null");
        } else {
          // Texts are shown by their low bytes, cut to keep a line short.
          std::string t;
          // A 25th character turns into "...", so the longest result is 24 + 3 characters and two
          // quotes, 29 in all, which fits the 48 bytes of text.
          for (uint32_t k = 0; k < v.length; ++k) {
            if (t.size() >= 24) { t += "..."; break; }
            // Joins two bytes, low one first, into a 16-bit unit and shows it only if it is
            // printable ASCII: 41 00 gives 'A', while 41 01 gives 0x141 and so '?'.
            const unsigned c = v.text[2 * k] | static_cast<unsigned>(v.text[2 * k + 1]) << 8;
            t += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
          }
          std::snprintf(text, sizeof text, "\"%s\"", t.c_str());
        }
        break;
      default: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.integer)); break;
    }
    args += text;
  }
  char result[96];
  WireResultText(code, result, sizeof result);
  std::fprintf(context_.log, "vqserver: client %d: %s(%s) -> %d %s%s%s\n", number_,
               info != nullptr ? info->name : "?", args.c_str(), static_cast<int>(code), result,
               what != nullptr ? " - " : "", what != nullptr ? what : "");
}
