// The session's decode calls, answered by its decoders.
#include "viewer/session/session_decoders.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsDecoderEnabled(int32_t decoder) { return parts_.decoders.IsDecoderEnabled(decoder); }
void ZAVClientConnection::UpdateDecodeType(int32_t decoder, bool state) {
  parts_.decoders.UpdateDecodeType(decoder, state);
}
void ZAVClientConnection::InitializeDecoders(int32_t width, int32_t height) {
  parts_.decoders.InitializeDecoders(GetHandler().get(), width, height);
}
void ZAVClientConnection::ReinitializeDecoders(int32_t width, int32_t height, int32_t profile, bool force) {
  parts_.decoders.ReinitializeDecoders(width, height, profile, force);
}
int32_t ZAVClientConnection::DecodeWithIntel(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  return parts_.decoders.DecodeWithIntel(data, size, width, height);
}
void ZAVClientConnection::CopyIntelFrame(const AVFrame* frame, const DecodeOptions& options) {
  parts_.decoders.CopyIntelFrame(frame, options);
}
bool ZAVClientConnection::IsHEVCProfile() { return parts_.decoders.IsHEVCProfile(); }
void ZAVClientConnection::SetDecodeProfileType(int32_t profile) { parts_.decoders.SetDecodeProfileType(profile); }

}  // namespace viewer
