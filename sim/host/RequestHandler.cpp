/*
 * Maps each request of the services channel to one call on the service host and encodes the
 * result. Every case reads its fields in wire order and checks that nothing is left over before it
 * touches the host, so a malformed request has no effect. The answer starts with the operation, a
 * result word and an error word, followed by whatever that operation adds. An operation that fails
 * on the host is still answered; only a malformed or unknown request returns false.
 */
#include "RequestHandler.h"

#include "ServiceHost.h"

using namespace vq::services;

namespace {

// Names are narrow text on the host's side; a character from 0x100 up names nothing.
bool Narrow(const std::u16string& text, std::string& out) {
  out.clear();
  for (char16_t c : text) {
    // On refusal out holds just the characters before the bad one, so callers use it only after
    // success.
    if (c >= 0x100 || c == 0) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

void Answer(CWireWriter& w, Op op, uint32_t ok, uint32_t lastError) {
  WriteHeader(w, op);
  w.U32(ok);
  w.U32(lastError);
}

}  // namespace

// Nothing is written to w on the paths that return false, because they all come before Answer.
bool HandleRequest(CServiceHost& host, const uint8_t* request, size_t size, CWireWriter& w) {
  CWireReader r(request, size);
  uint16_t op = ReadHeader(r);
  switch (static_cast<Op>(op)) {
    case Op::kActivate: {
      std::u16string name = r.Text();
      r.U32();  // client information: the activated services' business, not the host's
      if (!r.AtEnd()) return false;
      uint32_t id = 0;
      std::string narrow;
      // A name that cannot be narrowed cannot match a registry entry, so it gets the same error as
      // an unregistered one.
      DWORD error = Narrow(name, narrow) ? host.Activate(narrow, id) : ERROR_SERVICE_DOES_NOT_EXIST;
      Answer(w, Op::kActivate, error == ERROR_SUCCESS, error);
      w.U32(id);
      break;
    }
    case Op::kLookup: {
      std::u16string name = r.Text();
      std::u16string device;
      if (!r.AtEnd()) return false;
      uint32_t id = 0;
      std::string file;
      std::string narrow;
      // The host compares device names exactly, so the name is brought to its normal form first.
      DWORD error = NormaliseDeviceName(name, device) && Narrow(device, narrow) ? host.Lookup(narrow, id, file)
                                                                              : ERROR_INVALID_PARAMETER;
      Answer(w, Op::kLookup, error == ERROR_SUCCESS, error);
      w.U32(id);
      w.Text(Wide(file.size() > kMaxName ? file.substr(0, kMaxName) : file));
      break;
    }
    case Op::kDeregister: {
      uint32_t id = r.U32();
      if (!r.AtEnd()) return false;
      DWORD error = host.Deregister(id);
      Answer(w, Op::kDeregister, error == ERROR_SUCCESS, error);
      break;
    }
    case Op::kIoControl: {
      uint32_t id = r.U32();
      uint32_t code = r.U32();
      // The caller's last error travels in and out, so the host starts from the caller's value and
      // the answer carries back what it is after the call.
      DWORD lastError = r.U32();
      uint8_t flags = r.U8();
      uint32_t inSize = r.U32();
      std::vector<uint8_t> in = r.Block(kMaxBuffer);
      uint32_t outSize = r.U32();
      std::vector<uint8_t> out = r.Block(kMaxBuffer);
      DWORD returned = r.U32();
      if (!r.AtEnd()) return false;
      // Sizes the caller gave for its buffers must be the sizes it sent.
      if ((flags & kHasIn) != 0 && in.size() != inSize) return false;
      if ((flags & kHasOut) != 0 && out.size() != outSize) return false;
      // A buffer given with size 0 is still a buffer (not null) to the service.
      BYTE emptyIn = 0, emptyOut = 0;
      BYTE* inPtr = (flags & kHasIn) != 0 ? (in.empty() ? &emptyIn : in.data()) : nullptr;
      BYTE* outPtr = (flags & kHasOut) != 0 ? (out.empty() ? &emptyOut : out.data()) : nullptr;
      BOOL result = host.IoControl(id, code, inPtr, inSize, outPtr, outSize,
                                    (flags & kHasReturned) != 0 ? &returned : nullptr, lastError);
      Answer(w, Op::kIoControl, static_cast<uint32_t>(result), lastError);
      // The whole output buffer goes back, whatever the result or the returned count; without one,
      // an empty block keeps the answer's layout the same.
      w.Block(out.data(), (flags & kHasOut) != 0 ? out.size() : 0);
      w.U32(returned);
      break;
    }
    case Op::kList: {
      if (!r.AtEnd()) return false;
      std::string text = host.List();
      if (text.size() > kMaxList) text.resize(kMaxList);
      Answer(w, Op::kList, 1, 0);
      w.Block(text.data(), text.size());
      break;
    }
    default:
      return false;  // not a request of ours: the connection closes unanswered
  }
  return true;
}
