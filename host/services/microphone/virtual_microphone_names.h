#pragma once
// The virtual microphone's devices in the session user's sound server: the null sink the microphone
// is played into and the source its monitor is remapped as. The system sound must never record them.
namespace host {

inline constexpr char kVirtualMicSinkName[] = "zovizuvo_mic_sink";
inline constexpr char kVirtualMicSinkMonitorName[] = "zovizuvo_mic_sink.monitor";
inline constexpr char kVirtualMicSourceName[] = "ZovizuvoMicrophone";

}  // namespace host
