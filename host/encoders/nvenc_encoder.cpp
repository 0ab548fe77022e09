#include "host/encoders/nvenc_encoder.h"

#include <chrono>
#include <cstring>

#include "base/logger.h"
#include "base/process_exit.h"
#include "host/encoders/encoder_helpers.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {
namespace {

std::atomic<int> g_mismatch_counter{0};

// {D5BFB716-C604-44E7-9BB8-DEA5510FC3AC}, {149998E7-2364-411D-82EF-179888093409}
constexpr GUID kLosslessDefaultPreset = {0xd5bfb716, 0xc604, 0x44e7, {0x9b, 0xb8, 0xde, 0xa5, 0x51, 0x0f, 0xc3, 0xac}};
constexpr GUID kLosslessHpPreset = {0x149998e7, 0x2364, 0x411d, {0x82, 0xef, 0x17, 0x98, 0x88, 0x09, 0x34, 0x09}};
// {6BC82762-4E63-4CA4-AA85-1E50F321F6BF}, {790CDC88-4522-4D7B-9425-BDA9975F7603}
constexpr GUID kH264Codec = {0x6bc82762, 0x4e63, 0x4ca4, {0xaa, 0x85, 0x1e, 0x50, 0xf3, 0x21, 0xf6, 0xbf}};
constexpr GUID kHevcCodec = {0x790cdc88, 0x4522, 0x4d7b, {0x94, 0x25, 0xbd, 0xa9, 0x97, 0x5f, 0x76, 0x03}};
// {67082A44-4BAD-48FA-98EA-93056D150A58}: low latency, high performance
constexpr GUID kLowLatencyHpPreset = {0x67082a44, 0x4bad, 0x48fa, {0x98, 0xea, 0x93, 0x05, 0x6d, 0x15, 0x0a, 0x58}};
// {0727BCAA-78C4-4C83-8C2F-EF3DFF267C6A}: H.264 baseline; {B514C39A-B55B-40FA-878F-F1253B4DFDEC}: HEVC Main
constexpr GUID kH264Baseline = {0x0727bcaa, 0x78c4, 0x4c83, {0x8c, 0x2f, 0xef, 0x3d, 0xff, 0x26, 0x7c, 0x6a}};
constexpr GUID kHevcMain = {0xb514c39a, 0xb55b, 0x40fa, {0x87, 0x8f, 0xf1, 0x25, 0x3b, 0x4d, 0xfd, 0xec}};

constexpr uint32_t kGlTexture2d = 0x0DE1;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The exception names each call as the log has always read, whatever this file's own names are.
#define NVENC_CALL(function, call_text, expr)                                        \
  do {                                                                               \
    const NVENCSTATUS nv_status_ = (expr);                                           \
    if (nv_status_ != NV_ENC_SUCCESS)                                                \
      throw NVENCException(function, call_text, nv_status_, __FILE__, __LINE__);     \
  } while (0)

}  // namespace

NVENCException::NVENCException(const char* function, const char* call, NVENCSTATUS status, const char* file,
                               int line)
    : message_(std::string(function) + " : " + call + " returned error " + std::to_string(static_cast<int>(status)) +
               " at " + file + ":" + std::to_string(line) + "\n"),
      code_(status) {}

int NvChromaPlaneCount(NV_ENC_BUFFER_FORMAT f) {
  switch (f) {
    case NV_ENC_BUFFER_FORMAT_NV12:
    case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
      return 1;
    case NV_ENC_BUFFER_FORMAT_YV12:
    case NV_ENC_BUFFER_FORMAT_IYUV:
    case NV_ENC_BUFFER_FORMAT_YUV444:
    case NV_ENC_BUFFER_FORMAT_YUV444_10BIT:
      return 2;
    case NV_ENC_BUFFER_FORMAT_ARGB:
    case NV_ENC_BUFFER_FORMAT_ARGB10:
    case NV_ENC_BUFFER_FORMAT_AYUV:
    case NV_ENC_BUFFER_FORMAT_ABGR:
    case NV_ENC_BUFFER_FORMAT_ABGR10:
      return 0;
    default:
      WriteLog(0, "Invalid Buffer format [Error : %d].", 8);
      return -1;
  }
}

int NvChromaPitchFor(NV_ENC_BUFFER_FORMAT f, int pitch) {
  switch (f) {
    case NV_ENC_BUFFER_FORMAT_NV12:
    case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
    case NV_ENC_BUFFER_FORMAT_YUV444:
    case NV_ENC_BUFFER_FORMAT_YUV444_10BIT:
      return pitch;
    case NV_ENC_BUFFER_FORMAT_YV12:
    case NV_ENC_BUFFER_FORMAT_IYUV:
      return (pitch + 1) / 2;
    case NV_ENC_BUFFER_FORMAT_ARGB:
    case NV_ENC_BUFFER_FORMAT_ARGB10:
    case NV_ENC_BUFFER_FORMAT_AYUV:
    case NV_ENC_BUFFER_FORMAT_ABGR:
    case NV_ENC_BUFFER_FORMAT_ABGR10:
      return 0;
    default:
      WriteLog(0, "Invalid Buffer format [Error : %d].", 8);
      return -1;
  }
}

int NvChromaHeightFor(NV_ENC_BUFFER_FORMAT f, int height) {
  switch (f) {
    case NV_ENC_BUFFER_FORMAT_NV12:
    case NV_ENC_BUFFER_FORMAT_YV12:
    case NV_ENC_BUFFER_FORMAT_IYUV:
    case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
      return (height + 1) / 2;
    case NV_ENC_BUFFER_FORMAT_YUV444:
    case NV_ENC_BUFFER_FORMAT_YUV444_10BIT:
      return height;
    case NV_ENC_BUFFER_FORMAT_ARGB:
    case NV_ENC_BUFFER_FORMAT_ARGB10:
    case NV_ENC_BUFFER_FORMAT_AYUV:
    case NV_ENC_BUFFER_FORMAT_ABGR:
    case NV_ENC_BUFFER_FORMAT_ABGR10:
      return 0;
    default:
      WriteLog(0, "Invalid Buffer format [Error : %d]", 8);
      WriteLog(0, "Invalid Buffer format");
      return 0;
  }
}

std::vector<uint32_t> NvChromaOffsetsFor(NV_ENC_BUFFER_FORMAT f, int pitch, int height) {
  const uint32_t luma = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(height);
  switch (f) {
    case NV_ENC_BUFFER_FORMAT_NV12:
    case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
      return {luma};
    case NV_ENC_BUFFER_FORMAT_YV12:
    case NV_ENC_BUFFER_FORMAT_IYUV: {
      const uint32_t chroma =
          static_cast<uint32_t>(NvChromaPitchFor(f, pitch)) * static_cast<uint32_t>(NvChromaHeightFor(f, height));
      return {luma, luma + chroma};
    }
    case NV_ENC_BUFFER_FORMAT_YUV444:
    case NV_ENC_BUFFER_FORMAT_YUV444_10BIT:
      return {luma, 2 * luma};
    case NV_ENC_BUFFER_FORMAT_ARGB:
    case NV_ENC_BUFFER_FORMAT_ARGB10:
    case NV_ENC_BUFFER_FORMAT_AYUV:
    case NV_ENC_BUFFER_FORMAT_ABGR:
    case NV_ENC_BUFFER_FORMAT_ABGR10:
      return {};
    default:
      WriteLog(0, "Invalid Buffer format [Error : %d]", 8);
      return {};
  }
}

int NvTextureFormatFor(NV_ENC_BUFFER_FORMAT f) {
  if (f == NV_ENC_BUFFER_FORMAT_NV12) return 103;
  if (f == NV_ENC_BUFFER_FORMAT_ARGB) return 87;
  return 0;
}

NvCodecGuids NvGuidsForCodecType(int codec_type) {
  if (codec_type == 0) return {kH264Codec, kLowLatencyHpPreset, kH264Baseline};
  return {kHevcCodec, kLowLatencyHpPreset, kHevcMain};
}

int NvencEncoder::mismatch_counter() { return g_mismatch_counter.load(); }
void NvencEncoder::set_mismatch_counter(int value) { g_mismatch_counter = value; }

NvencEncoder::NvencEncoder(NvencEncoderDeps deps)
    : deps_(std::move(deps)),
      capture_event_(base::ResetKind::kAuto, false, deps_.clock),
      encode_event_(base::ResetKind::kAuto, false, deps_.clock) {}

NvencEncoder::~NvencEncoder() {
  // The tear-down thread may still be starting the workers again: it goes first.
  if (teardown_thread_.joinable()) teardown_thread_.join();
  StopThreads();
  ReleaseDevice();
  DestroyHWEncoder();
  module_.reset();
}

bool NvencEncoder::ThreadsMayRun() const { return running_ && communicator_ && communicator_->IsRunning(); }

void NvencEncoder::StartThreads(IVideoEncodingCommunicator* communicator) {
  communicator_ = communicator;
  if (capture_thread_.joinable()) return;
  if (!communicator_) {
    // Each thread would end at once without a pipeline to report to; they say so and are not started.
    WriteLog(0, "DIRECTX : Capture and Scale thread have some issue.");
    WriteLog(0, "NVIDIA : Encoder thread have some issue.");
    return;
  }
  running_ = true;
  capture_thread_ = std::thread([this] { CaptureThread(); });
  encode_thread_ = std::thread([this] { EncodeThread(); });
}

bool NvencEncoder::StopThreads() {
  if (!capture_thread_.joinable() && !encode_thread_.joinable()) return false;
  running_ = false;
  capture_event_.Set();
  encode_event_.Set();
  if (capture_thread_.joinable()) capture_thread_.join();
  if (encode_thread_.joinable()) encode_thread_.join();
  return true;
}

bool NvencEncoder::LoadNvEncApi() {
  module_ = deps_.load_module ? deps_.load_module() : gpu::LoadSystemNvencModule();
  if (!module_) {
    WriteLog(0, "NVIDIA : NVENC library file is not found. Please ensure NV driver is installed [ Error : %d]", 1);
    return false;
  }
  auto get_max = reinterpret_cast<gpu::NvencGetMaxSupportedVersionFn>(module_->Find("NvEncodeAPIGetMaxSupportedVersion"));
  if (!get_max) {
    WriteLog(0, "NVIDIA : Failed at NvEncodeAPIGetMaxSupportedVersion... Object is empty");
    return false;
  }
  try {
    uint32_t version = 0;
    NVENC_CALL("NvEncoder::LoadNvEncApi", "NvEncodeAPIGetMaxSupportedVersion(&version)", get_max(&version));
    WriteLog(0, "NVIDIA : Current version [%d] , Max version [%d].", static_cast<int>(gpu::kNvencMaxVersionWord),
             static_cast<int>(version));
    if (version < gpu::kNvencMaxVersionWord) {
      WriteLog(0,
               "NVIDIA : Current Driver Version does not support this NvEncodeAPI version, please upgrade driver [ "
               "Error : %d]",
               15);
      return false;
    }
    auto create = reinterpret_cast<gpu::NvencCreateInstanceFn>(module_->Find("NvEncodeAPICreateInstance"));
    if (!create) {
      WriteLog(0, "NVIDIA : Cannot find NvEncodeAPICreateInstance() entry in NVENC library [ Error : %d]", 1);
      return false;
    }
    std::memset(&nvenc_, 0, sizeof(nvenc_));
    nvenc_.version = gpu::NvencVersion81(NV_ENCODE_API_FUNCTION_LIST_VER);
    NVENC_CALL("NvEncoder::LoadNvEncApi", "NvEncodeAPICreateInstance(&m_nvenc)", create(&nvenc_));
  } catch (const NVENCException& e) {
    WriteLog(0, "NVIDIA : Exception : %s", e.what());
    return false;
  }
  return true;
}

NVENCSTATUS NvencEncoder::OpenEncodeSession(int width, int height) {
  width_ = max_width_ = static_cast<uint32_t>(width);
  height_ = max_height_ = static_cast<uint32_t>(height);
  if (!nvenc_.nvEncOpenEncodeSessionEx) {
    WriteLog(0, "NVIDIA : EncodeAPI not found [ Error : %d]", 1);
    buffers_ = 0;
    return NV_ENC_ERR_NO_ENCODE_DEVICE;
  }
  WriteLog(0, "NVIDIA : OpenEncodeSession successfull");
  NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS p;
  std::memset(&p, 0, sizeof(p));
  p.version = gpu::NvencVersion81(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER);
  // An OpenGL session encodes from textures of the context current on the calling thread.
  p.deviceType = NV_ENC_DEVICE_TYPE_OPENGL;
  p.device = nullptr;
  p.apiVersion = gpu::kNvencApiVersion;
  void* handle = nullptr;
  const NVENCSTATUS st = nvenc_.nvEncOpenEncodeSessionEx(&p, &handle);
  if (st != NV_ENC_SUCCESS || !handle) {
    WriteLog(0, "NVIDIA : OpenEncodeSessionEx failed : Error : %d", static_cast<int>(st));
    return st != NV_ENC_SUCCESS ? st : NV_ENC_ERR_INVALID_ENCODERDEVICE;
  }
  encoder_ = handle;
  WriteLog(0, "NVIDIA : OpenEncodeSessionEx successfull.");
  return st;
}

int NvencEncoder::FillEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, const GUID& codec, const GUID& preset,
                                    const GUID& profile) {
  if (!encoder_) {
    WriteLog(0, "NVIDIA : Encoder Initialization failed [Error : %d]", 1);
    return 1;
  }
  if (!params || !params->encodeConfig) {
    WriteLog(0, "NVIDIA : pInitializeParams and pInitializeParams->encodeConfig can't be NULL [Error : %d]", 6);
    return 6;
  }
  NV_ENC_CONFIG* config = params->encodeConfig;
  std::memset(config, 0, sizeof(*config));
  std::memset(params, 0, sizeof(*params));
  params->encodeConfig = config;
  params->version = gpu::NvencVersion81(NV_ENC_INITIALIZE_PARAMS_VER);
  config->version = gpu::NvencVersion81(NV_ENC_CONFIG_VER);
  params->encodeGUID = codec;
  params->presetGUID = preset;
  params->encodeWidth = params->darWidth = width_;
  params->encodeHeight = params->darHeight = height_;
  params->frameRateNum = 60;
  params->frameRateDen = 1;
  // The driver encodes asynchronously only on Windows; here the bitstream lock waits for the picture.
  params->enableEncodeAsync = 0;
  params->enablePTD = 1;
  params->reportSliceOffsets = 0;
  params->enableSubFrameWrite = 0;
  params->enableMEOnlyMode = 0;
  params->maxEncodeWidth = width_;
  params->maxEncodeHeight = height_;
  config->profileGUID = profile;

  NV_ENC_PRESET_CONFIG preset_config;
  std::memset(&preset_config, 0, sizeof(preset_config));
  preset_config.version = gpu::NvencVersion81(NV_ENC_PRESET_CONFIG_VER);
  preset_config.presetCfg.version = gpu::NvencVersion81(NV_ENC_CONFIG_VER);
  // The preset's answer is taken as it comes: a failed query leaves the zeroed configuration.
  nvenc_.nvEncGetEncodePresetConfig(encoder_, codec, preset, &preset_config);
  *config = preset_config.presetCfg;
  config->version = gpu::NvencVersion81(NV_ENC_CONFIG_VER);
  config->profileGUID = profile;

  config->frameIntervalP = 1;
  config->gopLength = 5000;
  params->enablePTD = 1;
  config->rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR;
  if (communicator_ && communicator_->IsAbove1080p()) {
    average_bitrate_ = 40'000'000;
    max_bitrate_ = 40'100'000;
    WriteLog(0, "NVIDIA : Machine support 4K, set Rate Control Mode to High[%d]", 40000000);
  } else {
    average_bitrate_ = 30'000'000;
    max_bitrate_ = 30'100'000;
    WriteLog(0, "NVIDIA : Machine support 2K, set Rate Control Mode to Mid[%d].", 30000000);
  }
  config->rcParams.averageBitRate = average_bitrate_;
  config->rcParams.maxBitRate = max_bitrate_;
  config->rcParams.vbvBufferSize = 2 * average_bitrate_;
  if (!SameGuid(preset, kLosslessDefaultPreset) && !SameGuid(preset, kLosslessHpPreset)) {
    config->rcParams.constQP = {28, 31, 25};
  }
  if (SameGuid(codec, kH264Codec)) {
    config->encodeCodecConfig.h264Config.chromaFormatIDC = 1;
    WriteLog(0, "NVIDIA : NV_ENC_CODEC_H264_GUID : Chroma Formate : %d", 1);
    config->encodeCodecConfig.h264Config.idrPeriod = config->gopLength;
  } else if (SameGuid(codec, kHevcCodec)) {
    config->encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 = 0;
    config->encodeCodecConfig.hevcConfig.chromaFormatIDC = 1;
    WriteLog(0, "NVIDIA : NV_ENC_CODEC_HEVC_GUID : Chroma Formate : %d", 1);
    config->encodeCodecConfig.hevcConfig.idrPeriod = config->gopLength;
  }
  return 0;
}

int NvencEncoder::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params) {
  if (!encoder_) {
    WriteLog(0, "NVIDIA : Encoder Initialization failed [Error : %d]", 1);
    return 1;
  }
  if (!params || !params->encodeConfig) {
    WriteLog(0, "NVIDIA : Invalid NV_ENC_INITIALIZE_PARAMS ptr [Error : %d]", 6);
    return 6;
  }
  if (params->encodeWidth == 0 || params->encodeHeight == 0) {
    WriteLog(0, "NVIDIA : Invalid encoder width and height [Error : %d]", 8);
    return 8;
  }
  if (!SameGuid(params->encodeGUID, kH264Codec) && !SameGuid(params->encodeGUID, kHevcCodec)) {
    WriteLog(0, "NVIDIA : Invalid codec guid [Error : %d]", 8);
    return 8;
  }
  init_params_ = *params;
  init_params_.version = gpu::NvencVersion81(NV_ENC_INITIALIZE_PARAMS_VER);
  encode_config_ = *params->encodeConfig;
  encode_config_.version = gpu::NvencVersion81(NV_ENC_CONFIG_VER);
  init_params_.encodeConfig = &encode_config_;
  NVENC_CALL("NvEncoder::CreateEncoder", "m_nvenc.nvEncInitializeEncoder(m_hEncoder, &m_initializeParams)",
             nvenc_.nvEncInitializeEncoder(encoder_, &init_params_));
  initialised_ = true;
  width_ = init_params_.encodeWidth;
  height_ = init_params_.encodeHeight;
  max_width_ = init_params_.maxEncodeWidth;
  max_height_ = init_params_.maxEncodeHeight;
  buffers_ = static_cast<int>(encode_config_.frameIntervalP) + static_cast<int>(encode_config_.rcParams.lookaheadDepth);
  output_delay_ = buffers_ - 1;
  WriteLog(0, "NVIDIA : Total no of Encode Buffers : %d & Total no of OutputDelay : %d", buffers_, output_delay_);
  mapped_.assign(static_cast<size_t>(buffers_), nullptr);
  InitializeBitstreamBuffer();
  CreateInputTextures();
  return 0;
}

void NvencEncoder::InitializeBitstreamBuffer() {
  for (int i = 0; i < buffers_; ++i) {
    NV_ENC_CREATE_BITSTREAM_BUFFER b;
    std::memset(&b, 0, sizeof(b));
    b.version = gpu::NvencVersion81(NV_ENC_CREATE_BITSTREAM_BUFFER_VER);
    NVENC_CALL("NvEncoder::InitializeBitstreamBuffer",
               "m_nvenc.nvEncCreateBitstreamBuffer(m_hEncoder, &createBitstreamBuffer)",
               nvenc_.nvEncCreateBitstreamBuffer(encoder_, &b));
    bitstreams_.push_back(b.bitstreamBuffer);
  }
}

void NvencEncoder::CreateInputTextures() {
  if (!initialised_) WriteLog(0, "NVIDIA : Encoder intialization failed [Error : %d]", 11);
  for (int i = 0; i < buffers_; ++i) {
    input_textures_.push_back(
        std::make_unique<gpu::Nv12Texture>(static_cast<int>(max_width_), static_cast<int>(max_height_)));
    WriteLog(0, "NVIDIA : created ID3D11Texture2D successfully");
  }
  RegisterResources();
}

void NvencEncoder::RegisterResources() {
  for (const auto& tex : input_textures_) {
    NV_ENC_INPUT_RESOURCE_OPENGL_TEX gl;
    gl.texture = tex->name();
    gl.target = kGlTexture2d;
    NV_ENC_REGISTER_RESOURCE r;
    std::memset(&r, 0, sizeof(r));
    r.version = gpu::NvencVersion81(NV_ENC_REGISTER_RESOURCE_VER);
    r.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_OPENGL_TEX;
    r.resourceToRegister = &gl;
    r.width = max_width_;
    r.height = max_height_;
    r.pitch = static_cast<uint32_t>(tex->pitch());
    r.bufferFormat = NV_ENC_BUFFER_FORMAT_NV12;
    NVENC_CALL("NvEncoder::RegisterResources", "m_nvenc.nvEncRegisterResource(m_hEncoder, &registerResource)",
               nvenc_.nvEncRegisterResource(encoder_, &r));
    registered_.push_back(r.registeredResource);
    WriteLog(0, "NVIDIA : Inserted registeredResource and inputfram to vector");
  }
}

gpu::Nv12Texture* NvencEncoder::GetCurrentInputTexture() {
  if (input_textures_.empty() || buffers_ <= 0) return nullptr;
  return input_textures_[static_cast<size_t>(submitted_ % buffers_)].get();
}

void NvencEncoder::EncodeFrame() {
  {
    std::lock_guard<std::mutex> g(packets_mutex_);
    packets_.clear();
  }
  if (!initialised_ || buffers_ <= 0) {
    WriteLog(0, "NVIDIA : Encoder device not found [Error : %d]", 1);
    return;
  }
  const int slot = submitted_ % buffers_;
  NV_ENC_MAP_INPUT_RESOURCE map;
  std::memset(&map, 0, sizeof(map));
  map.version = gpu::NvencVersion81(NV_ENC_MAP_INPUT_RESOURCE_VER);
  map.registeredResource = registered_[static_cast<size_t>(slot)];
  NVENC_CALL("NvEncoder::EncodeFrame", "m_nvenc.nvEncMapInputResource(m_hEncoder, &mapInputResource)",
             nvenc_.nvEncMapInputResource(encoder_, &map));
  mapped_[static_cast<size_t>(slot)] = map.mappedResource;
  NVENCSTATUS st = NV_ENC_SUCCESS;
  SubmitPicture(map.mappedResource, bitstreams_[static_cast<size_t>(slot)], &st);
  if (st != NV_ENC_SUCCESS && st != NV_ENC_ERR_NEED_MORE_INPUT) {
    WriteLog(0, "NVIDIA : nvEncEncodePicture API failed [Error : %d] ", static_cast<int>(st));
    return;
  }
  ++submitted_;
  GetEncodedPacket(true);
}

void NvencEncoder::SubmitPicture(NV_ENC_INPUT_PTR input, NV_ENC_OUTPUT_PTR output, NVENCSTATUS* status) {
  NV_ENC_PIC_PARAMS pic;
  std::memset(&pic, 0, sizeof(pic));
  pic.version = gpu::NvencVersion81(NV_ENC_PIC_PARAMS_VER);
  pic.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
  pic.inputBuffer = input;
  pic.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
  pic.inputWidth = width_;
  pic.inputHeight = height_;
  pic.outputBitstream = output;
  pic.inputTimeStamp = static_cast<uint64_t>(WallClockMs());
  if (key_frame_pending_.exchange(false)) {
    pic.pictureType = NV_ENC_PIC_TYPE_I;
    if (ForceIdrReconfigure()) WriteLog(0, "NVIDIA : key frame set");
  }
  *status = nvenc_.nvEncEncodePicture(encoder_, &pic);
}

void NvencEncoder::GetEncodedPacket(bool with_delay) {
  const int end = with_delay ? submitted_ - output_delay_ : submitted_;
  size_t k = 0;
  while (got_ < end) {
    const int slot = got_ % buffers_;
    // Synchronous session: the lock below waits for the picture.
    NV_ENC_LOCK_BITSTREAM lock;
    std::memset(&lock, 0, sizeof(lock));
    lock.version = gpu::NvencVersion81(NV_ENC_LOCK_BITSTREAM_VER);
    lock.outputBitstream = bitstreams_[static_cast<size_t>(slot)];
    lock.doNotWait = 0;
    NVENC_CALL("NvEncoder::GetEncodedPacket", "m_nvenc.nvEncLockBitstream(m_hEncoder, &lockBitstreamData)",
               nvenc_.nvEncLockBitstream(encoder_, &lock));
    {
      std::lock_guard<std::mutex> g(packets_mutex_);
      last_output_timestamp_ = lock.outputTimeStamp;
      // A picture the driver has not finished (it asked for more input) has no bytes yet.
      if (lock.bitstreamSizeInBytes > 0) {
        if (packets_.size() < k + 1) packets_.emplace_back();
        const auto* bytes = static_cast<const uint8_t*>(lock.bitstreamBufferPtr);
        packets_[k].assign(bytes, bytes + lock.bitstreamSizeInBytes);
        ++k;
      }
    }
    NVENC_CALL("NvEncoder::GetEncodedPacket",
               "m_nvenc.nvEncUnlockBitstream(m_hEncoder, lockBitstreamData.outputBitstream)",
               nvenc_.nvEncUnlockBitstream(encoder_, lock.outputBitstream));
    if (mapped_[static_cast<size_t>(slot)]) {
      NVENC_CALL("NvEncoder::GetEncodedPacket",
                 "m_nvenc.nvEncUnmapInputResource(m_hEncoder, m_vMappedInputBuffers[m_iGot % m_nEncoderBuffer])",
                 nvenc_.nvEncUnmapInputResource(encoder_, mapped_[static_cast<size_t>(got_ % buffers_)]));
      mapped_[static_cast<size_t>(slot)] = nullptr;
    }
    if (submitted_ == kCounterWrap && got_ == kCounterWrap - 1) {
      submitted_ = 0;
      got_ = 0;
      break;
    }
    ++got_;
  }
}

bool NvencEncoder::ForceIdrReconfigure() {
  NV_ENC_RECONFIGURE_PARAMS r;
  std::memset(&r, 0, sizeof(r));
  r.version = gpu::NvencVersion81(NV_ENC_RECONFIGURE_PARAMS_VER);
  r.reInitEncodeParams = init_params_;
  r.reInitEncodeParams.encodeConfig = &encode_config_;
  r.forceIDR = 1;
  r.resetEncoder = 0;
  try {
    NVENC_CALL("NvEncoder::Reconfigure",
               "m_nvenc.nvEncReconfigureEncoder(m_hEncoder, const_cast<NV_ENC_RECONFIGURE_PARAMS*>(pReconfigureParams))",
               nvenc_.nvEncReconfigureEncoder(encoder_, &r));
  } catch (const NVENCException& e) {
    WriteLog(0, "NVIDIA : Exception while Reconfigure encoder.");
    WriteLog(0, "NVIDIA : Exception : %s", e.what());
    WriteLog(0, "NVIDIA : Failed to Reconfigure encoder.");
    return false;
  }
  init_params_ = r.reInitEncodeParams;
  init_params_.encodeConfig = &encode_config_;
  width_ = init_params_.encodeWidth;
  height_ = init_params_.encodeHeight;
  max_width_ = init_params_.maxEncodeWidth;
  max_height_ = init_params_.maxEncodeHeight;
  WriteLog(0, "NVIDIA : Reconfigure encoder with forceIDR Success.");
  return true;
}

void NvencEncoder::UpdateQuality(int level) {
  key_frame_pending_ = true;
  WriteLog(0, "NVIDIA : Received Quality protocol : Qulaity no : %d, Bitrate : %d", level,
           static_cast<int>(average_bitrate_));
}

void NvencEncoder::EndEncode() {
  if (!initialised_) WriteLog(0, "NVIDIA : Encoder device not initialized [Error : %d].", 11);
  NV_ENC_PIC_PARAMS pic;
  std::memset(&pic, 0, sizeof(pic));
  pic.version = gpu::NvencVersion81(NV_ENC_PIC_PARAMS_VER);
  pic.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
  NVENC_CALL("NvEncoder::EndEncode", "m_nvenc.nvEncEncodePicture(m_hEncoder, &picParams)",
             nvenc_.nvEncEncodePicture(encoder_, &pic));
  if (buffers_ > 0) GetEncodedPacket(false);
}

void NvencEncoder::DestroyEncoder() {
  WriteLog(0, "NVIDIA : NvEncoder : DestroyEncoder : clear NvEncoder.");
  if (teardown_thread_.joinable()) teardown_thread_.join();
  auto done = std::make_shared<base::Event>(base::ResetKind::kManual, false, deps_.clock);
  teardown_thread_ = std::thread([this, done] {
    // The capture and encode threads use the textures, registrations and bitstreams this frees: they
    // stop first and come back afterwards with the wake-ups that were waiting for them, to idle until
    // the encoder is initialised again. Joining here keeps a driver hung in an encode under the limit.
    const bool capture_pending = capture_event_.IsSet();
    const bool encode_pending = encode_event_.IsSet();
    const bool restart = StopThreads();
    {
      std::lock_guard<std::mutex> g(encoder_mutex());
      DestroyEncoderThread();
    }
    if (restart) {
      capture_event_.Reset();
      encode_event_.Reset();
      if (capture_pending) capture_event_.Set();
      if (encode_pending) encode_event_.Set();
      StartThreads(communicator_);
    }
    done->Set();
  });
  if (done->Wait(kTeardownLimitMs)) {
    teardown_thread_.join();
    WriteLog(0, "NVIDIA : NvEncoder : DestroyEncoderThread completed within 5 seconds.");
    return;
  }
  WriteLog(0, "NVIDIA : NvEncoder : DestroyEncoderThread couldnot completed within 5 seconds.");
  clock().SleepMs(kTeardownExitPauseMs);
  // A driver hung in its tear-down leaves the session unusable: the host ends and says so.
  base::ProcessExit::Exit(kTeardownExitCode);
}

void NvencEncoder::DestroyEncoderThread() {
  WriteLog(0, "NVIDIA : NvEncoder : DestroyEncoderthread  launched");
  std::memset(&scratch_params_, 0, sizeof(scratch_params_));
  std::memset(&scratch_config_, 0, sizeof(scratch_config_));
  if (!encoder_) return;
  ReleaseInputBuffers();
  DestroyHWEncoder();
  WriteLog(0, "NVIDIA : NvEncoder : DestroyEncoderthread  completed");
}

void NvencEncoder::ReleaseInputBuffers() {
  WriteLog(0, "NVIDIA : NvEncoder : ReleaseInputBuffers : clear NnEncoder.");
  if (!encoder_) return;
  UnregisterResources();
  current_input_ = nullptr;
  input_textures_.clear();
}

void NvencEncoder::UnregisterResources() {
  WriteLog(0, "NVIDIA : NvEncoder : UnregisterResources : clear NnEncoder.");
  try {
    EndEncode();
  } catch (const NVENCException&) {
  }
  for (NV_ENC_INPUT_PTR m : mapped_)
    if (m) nvenc_.nvEncUnmapInputResource(encoder_, m);
  mapped_.clear();
  for (NV_ENC_REGISTERED_PTR r : registered_) nvenc_.nvEncUnregisterResource(encoder_, r);
  registered_.clear();
}

void NvencEncoder::DestroyHWEncoder() {
  WriteLog(0, "NVIDIA : NvEncoder : DestroyHWEncoder : clear NvEncoder.");
  if (!encoder_) return;
  for (NV_ENC_OUTPUT_PTR b : bitstreams_) nvenc_.nvEncDestroyBitstreamBuffer(encoder_, b);
  bitstreams_.clear();
  nvenc_.nvEncDestroyEncoder(encoder_);
  encoder_ = nullptr;
  initialised_ = false;
  submitted_ = got_ = 0;
}

void NvencEncoder::ReleaseDevice() {
  if (capture_) {
    capture_->Cleanup();
    capture_.reset();
  }
  captured_ = nullptr;
  if (converter_) {
    converter_->ReleaseDevice();
    converter_->Cleanup();
    converter_.reset();
  }
  WriteLog(0, "NVIDIA : release device at NvEncoder.");
}

int NvencEncoder::InitCapture(int monitor, const std::string& name, int* adapters, bool show_cursor, bool debug_log,
                              int connection_type, int offset_x, int offset_y, AttachedMonitorRecord* record) {
  std::lock_guard<std::mutex> g(device_mutex());
  if (capture_) {
    capture_->Cleanup();
    capture_.reset();
  }
  captured_ = nullptr;
  // The converter works on the device that goes with the capture: the next one is made on the new device.
  if (converter_) {
    converter_->ReleaseDevice();
    converter_->Cleanup();
    converter_.reset();
  }
  capture_ = std::make_unique<DDAImpl>(deps_.capture);
  int r = capture_->InitializeDevice(monitor, 1, adapters, debug_log, record);
  if (r < 0) {
    WriteLog(0, "NVIDIA : Filed to InitializeDevice");
    return r;
  }
  r = capture_->Initialize(monitor, name, show_cursor, connection_type, offset_x, offset_y);
  capture_->SetDeviceAndContext(monitor);
  WriteLog(0, "NVIDIA : Fresh initialization D3D");
  return r;
}

int NvencEncoder::InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapters_used,
                              bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor,
                              int* out_record, int offset_x, int offset_y) {
  WriteLog(0, "NVIDIA : Switch monitor : %d , Resolution change : %d.", switch_monitor_ ? 1 : 0,
           resolution_changed_ ? 1 : 0);
  if (!deps_.capture.duplication && deps_.open_duplication) {
    deps_.duplication_owner = deps_.open_duplication();
    deps_.capture.duplication = deps_.duplication_owner.get();
  }
  int capture_result = 0;
  AttachedMonitorRecord record;
  if (switch_monitor) {
    std::lock_guard<std::mutex> g(device_mutex());
    if (capture_)
      capture_result = capture_->Initialize(monitor, monitor_name, show_remote_cursor, connection_type, offset_x,
                                            offset_y);
  } else {
    if (monitor == 0) return 20;
    for (;;) {
      record = AttachedMonitorRecord{};
      capture_result = InitCapture(monitor, monitor_name, adapters_used, show_remote_cursor, debug_log,
                                   connection_type, offset_x, offset_y, &record);
      width = record.width;
      height = record.height;
      if (out_record) {
        out_record[0] = record.width;
        out_record[1] = record.height;
      }
      bool agrees = true;
      if (communicator_) {
        const auto sizes = communicator_->GetMonitorSizeList();
        const size_t k = static_cast<size_t>(monitor - 1);
        if (k < sizes.size()) agrees = height == sizes[k].second && width == sizes[k].first;
      }
      if (agrees) break;
      if (g_mismatch_counter.load() >= kMismatchRetries) {
        g_mismatch_counter = 0;
        if (communicator_) communicator_->SetBitBltCapture(true);
        return 6;
      }
      ++g_mismatch_counter;
    }
  }
  for (;;) {
    debug_log_ = debug_log;
    WriteLog(0,
             "NVIDIA : monitorNO : %d, Width : %d , Height : %d ,SetCursor : %d , connectionType : %d ,switchMonitor : "
             "%d, offsetX : %d , offsetY : %d",
             monitor, width, height, show_remote_cursor ? 1 : 0, connection_type, switch_monitor ? 1 : 0, offset_x,
             offset_y);
    if (capture_result < 0) return 20;
    key_frame_pending_ = true;
    const NVENCSTATUS open = OpenEncodeSession(width, height);
    if (open != NV_ENC_SUCCESS) return static_cast<int>(open);
    std::memset(&scratch_params_, 0, sizeof(scratch_params_));
    std::memset(&scratch_config_, 0, sizeof(scratch_config_));
    scratch_params_.encodeConfig = &scratch_config_;
    scratch_params_.encodeWidth = scratch_params_.maxEncodeWidth = static_cast<uint32_t>(width);
    scratch_params_.encodeHeight = scratch_params_.maxEncodeHeight = static_cast<uint32_t>(height);
    const int codec_type = communicator_ ? communicator_->GetCodecType() : 0;
    const NvCodecGuids ids = NvGuidsForCodecType(codec_type);
    int result = 0;
    try {
      result = FillEncoderParams(&scratch_params_, ids.codec, ids.preset, ids.profile);
      if (result == 0) result = CreateEncoder(&scratch_params_);
    } catch (const NVENCException& e) {
      WriteLog(0, "NVIDIA : Exception while create encoder.");
      WriteLog(0, "NVIDIA : Exception : %s", e.what());
      // The refused session goes before the next one opens.
      ReleaseInputBuffers();
      DestroyHWEncoder();
      if (codec_type != 0 && communicator_) {
        communicator_->SetCodecType(0);
        continue;
      }
      return 11;
    }
    if (result != 0) return 8;
    break;
  }
  {
    std::lock_guard<std::mutex> g(device_mutex());
    if (!converter_) {
      converter_ = std::make_unique<RGBToNV12>(capture_ ? capture_->GetDevice() : nullptr);
      if (converter_->Init() < 0) return 20;
    }
  }
  switch_monitor_ = false;
  resolution_changed_ = false;
  frame_ready_ = false;
  encode_waiting_ = false;
  first_frame_done_ = false;
  return 0;
}

int NvencEncoder::GetCaptureFailureCount() const { return capture_ ? capture_->failure_count() : 0; }

void NvencEncoder::ResetCaptureFailureCount() {
  if (capture_) capture_->reset_failures();
}

void NvencEncoder::ReportFrameDone(int status) {
  frame_status_ = status;
  communicator_->NotifyFrameEncoded();
}

int NvencEncoder::RunEncode(const CursorRecord* cursor) {
  {
    std::lock_guard<std::mutex> g(cursor_mutex_);
    have_cursor_ = cursor != nullptr;
    if (cursor) cursor_ = *cursor;
  }
  encode_event_.Set();
  return last_status_;
}

std::vector<EncodedPacket> NvencEncoder::GetBitstream() {
  std::lock_guard<std::mutex> g(packets_mutex_);
  std::vector<EncodedPacket> out;
  for (auto& p : packets_) {
    EncodedPacket e;
    e.data = std::move(p);
    e.pts = static_cast<int64_t>(last_output_timestamp_);
    out.push_back(std::move(e));
  }
  packets_.clear();
  return out;
}

int NvencEncoder::CaptureFrame(const CursorRecord* cursor) {
  int waited = 0, retries = 0;
  bool force = repeat_frame_.exchange(false);
  for (;;) {
    if (!running_) return kStatusReinitialise;
    CapturedFrame frame;
    bool no_new = false;
    int elapsed = 0;
    const int r = capture_->AcquireFrame(&frame, cursor, &no_new, force, &elapsed);
    if (no_new) {
      waited += elapsed;
      // A still desktop is sent again now and then, so the viewer is never left without a frame.
      if (waited >= kForceAfterMs) force = true;
      continue;
    }
    if (r == kCaptureFrameReady) {
      capture_->clear_first_frame();
      captured_ = frame.texture;
      capture_->ReleaseFrame();
      return 0;
    }
    if (r == kCaptureRecreated) {
      WriteLog(0, "NVIDIA : go for recapture");
      capture_->add_failure();
      WriteLog(0, "NVIDIA : Could not get the frame go for reinitialize, Count : [%d].", capture_->failure_count());
      return kStatusRecapture;
    }
    WriteLog(0, "NVIDIA : AcquireNextFrame capture or scale Failed %d.", r);
    if (r == kCaptureNoChange && ++retries <= kCaptureTimeoutRetries) {
      WriteLog(0, "NVIDIA :  AcquireNextFrame throw timeout, going for retry and retry count : [%d].", retries);
      continue;
    }
    capture_->add_failure();
    capture_->ReleaseFrame();
    WriteLog(0, "NVIDIA : Could not get the frame go for reinitialize, Count : [%d].", capture_->failure_count());
    return kStatusReinitialise;
  }
}

void NvencEncoder::CaptureThread() {
  last_status_ = 0;
  WriteLog(0, "DIRECTX : Capture thread started.");
  while (ThreadsMayRun()) {
    capture_event_.Wait();
    if (!ThreadsMayRun()) break;
    if (frame_ready_) continue;  // the last picture has not been encoded yet
    communicator_->SwitchToInputDesktop();
    int status;
    {
      std::lock_guard<std::mutex> g(device_mutex());
      CursorRecord cursor;
      bool have_cursor;
      {
        std::lock_guard<std::mutex> c(cursor_mutex_);
        cursor = cursor_;
        have_cursor = have_cursor_;
      }
      status = capture_ ? CaptureFrame(have_cursor ? &cursor : nullptr) : kStatusReinitialise;
    }
    last_status_ = status;
    if (status != 0) {
      std::unique_lock<std::mutex> h(handoff_mutex_);
      frame_ready_ = false;
      // An encode thread waiting for this picture reports the failure now; otherwise it reports it
      // at its next wake-up.
      const bool waiting = encode_waiting_.exchange(false);
      if (waiting) last_status_ = 0;
      h.unlock();
      if (waiting) ReportFrameDone(status);
    } else {
      std::unique_lock<std::mutex> h(handoff_mutex_);
      frame_ready_ = true;
      const bool waiting = encode_waiting_;
      h.unlock();
      if (waiting) encode_event_.Set();
    }
    if (!first_frame_done_) communicator_->OnNvidiaCaptureDone();
  }
  WriteLog(0, "DIRECTX : Capture thread exited.");
}

void NvencEncoder::EncodeThread() {
  WriteLog(0, "NVIDIA : Encoder thread started.");
  while (ThreadsMayRun()) {
    encode_event_.Wait();
    if (!ThreadsMayRun()) break;
    if (frame_ready_) {
      communicator_->SavePreviousScreenSize();
      if (communicator_->ReturnPacingCredit()) {
        if (debug_log_) WriteLog(0, "NVIDIA : Encode skipped.");
        encode_skipped_ = true;
        frame_ready_ = false;
        encode_waiting_ = false;
        ReportFrameDone(0);
        continue;
      }
    } else {
      std::unique_lock<std::mutex> h(handoff_mutex_);
      if (!frame_ready_ && last_status_ != 0) {
        // The capture failed: the grabber hears its status once, then starts a capture again.
        const int status = last_status_.exchange(0);
        h.unlock();
        ReportFrameDone(status);
        continue;
      }
      if (!frame_ready_) {
        if (debug_log_)
          WriteLog(0, "NVIDIA : capture capture is still happening so wait for it and initiate encode from capture thread");
        encode_waiting_ = true;
        continue;
      }
      if (debug_log_) WriteLog(0, "NVIDIA : re-encoding.");
    }
    encode_waiting_ = false;
    {
      std::lock_guard<std::mutex> g(device_mutex());
      gpu::Nv12Texture* input = GetCurrentInputTexture();
      if (captured_ && input && converter_) {
        current_input_ = input;
        if (converter_->Convert(*captured_, *input) == 0) {
          std::lock_guard<std::mutex> e(encoder_mutex());
          try {
            EncodeFrame();
          } catch (const NVENCException& ex) {
            // The frame goes without packets; the grabber initialises the encoder again.
            WriteLog(0, "NVIDIA : Exception : %s", ex.what());
            {
              std::lock_guard<std::mutex> p(packets_mutex_);
              packets_.clear();
            }
            last_status_ = kStatusReinitialise;
          }
        } else {
          std::lock_guard<std::mutex> p(packets_mutex_);
          packets_.clear();
        }
      } else {
        WriteLog(0, "NVIDIA : Captured frame is null skip encode and continue.");
      }
    }
    frame_ready_ = false;
    const int status = last_status_;
    // After a failed encode the grabber initialises the encoder again; no capture may overwrite the
    // status before it reads it.
    if (status == 0) {
      if (communicator_->ReturnPacingCredit() && communicator_->GetSwitchMonitorState())
        WriteLog(0, "NVIDIA : monitor is switched so skipping capture");
      else
        capture_event_.Set();
    }
    ReportFrameDone(status);
  }
  WriteLog(0, "NVIDIA : Encoder thread exited.");
}

}  // namespace host
