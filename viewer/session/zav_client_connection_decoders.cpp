// The session's decode calls, answered by its decoders.
#include "viewer/session/session_decoders.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsDecoderEnabled(int32_t decoder) { return decoders_.IsDecoderEnabled(decoder); }
void ZAVClientConnection::UpdateDecodeType(int32_t decoder, bool state) { decoders_.UpdateDecodeType(decoder, state); }
void ZAVClientConnection::InitializeDecoders(int32_t width, int32_t height) {
  decoders_.InitializeDecoders(GetHandler().get(), width, height);
}
void ZAVClientConnection::ReinitializeDecoders(int32_t width, int32_t height, int32_t profile, bool force) {
  decoders_.ReinitializeDecoders(width, height, profile, force);
}
int32_t ZAVClientConnection::DecodeWithIntel(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  return decoders_.DecodeWithIntel(data, size, width, height);
}
bool ZAVClientConnection::CopyIntelFrame(AVFrame* out) { return decoders_.CopyIntelFrame(out); }
bool ZAVClientConnection::IsHEVCProfile() { return decoders_.IsHEVCProfile(); }
void ZAVClientConnection::SetDecodeProfileType(int32_t profile) { decoders_.SetDecodeProfileType(profile); }

}  // namespace viewer
