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
  if (kept) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
  } else {
    input_.assign(data + used, data + size);
  }
  return true;
}

bool CConnection::ServeFrame(const uint8_t* body, size_t size) {
  WireMessage request;
  if (WireDecode(body, size, request) != WireStatus::Ok || request.kind != kWireRequest) {
    if (context_.log) {
      std::fprintf(context_.log, "vqserver: client %d: malformed frame; closing\n", number_);
    }
    return false;
  }
  std::vector<WireValue> values;
  const WireCallInfo* info = WireFindCall(request.call);
  if (info == nullptr) {
    Answer(request, VQ_E_UNKNOWN_CALL, values);
    return true;
  }
  if (!WireMatches(request.values, info->request)) {
    Log(request, "fields do not match the call", VQ_E_BAD_ARGUMENT);
    Answer(request, VQ_E_BAD_ARGUMENT, values);
    return true;
  }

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
      Answer(request, code, values);
      return true;
    case FaultAction::None:
      break;
  }

  bool wrote = false;
  code = ServeCall(*context_.station, session_, request, values, &wrote);
  if (wrote && context_.save && !context_.save()) code = VQ_E_SAVE_FAILED;
  Log(request, nullptr, code);
  Answer(request, code, values);
  return true;
}

void CConnection::Answer(const WireMessage& request, int32_t code,
                         std::vector<WireValue>& values) {
  WireMessage response;
  response.kind = kWireResponse;
  response.call = request.call;
  response.sequence = request.sequence;
  response.result = code;
  if (code == VQ_OK) response.values = std::move(values);
  if (!WireEncode(response, output_)) {
    response.result = VQ_E_FAILED;
    response.values.clear();
    WireEncode(response, output_);
  }
}

void CConnection::Log(const WireMessage& request, const char* what, int32_t code) {
  if (context_.log == nullptr) return;
  const WireCallInfo* info = WireFindCall(request.call);
  std::string args;
  for (const WireValue& v : request.values) {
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
          for (char16_t c : v.text) {
            if (t.size() >= 24) { t += "..."; break; }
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
