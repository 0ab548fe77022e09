#include "platform/gpu/fake_nvenc.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/gpu/nv12_texture.h"
#include "platform/gpu/stand_in_encoder.h"

namespace gpu {

struct FakeNvenc::State {
  struct Session {
    bool initialised = false;
    NV_ENC_INITIALIZE_PARAMS params{};
    NV_ENC_CONFIG config{};
    StandInEncoder encoder;
    bool idr_pending = false;
    std::map<uintptr_t, uint32_t> registered;  // handle -> texture name
    std::map<uintptr_t, std::vector<uint8_t>> bitstreams;
    std::map<uintptr_t, uint64_t> timestamps;
    std::map<uintptr_t, bool> idr;
  };

  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  bool destroy_hangs = false;
  uint32_t max_version = kNvencMaxVersionWord;
  std::deque<NVENCSTATUS> scripts[static_cast<int>(Fn::kCount)];
  int calls[static_cast<int>(Fn::kCount)] = {};
  uint32_t versions[static_cast<int>(Fn::kCount)] = {};
  std::vector<GUID> refused;
  NV_ENC_INITIALIZE_PARAMS last_init{};
  NV_ENC_CONFIG last_config{};
  uint32_t last_api = 0;
  NV_ENC_DEVICE_TYPE last_device_type = NV_ENC_DEVICE_TYPE_DIRECTX;
  std::vector<bool> picture_idr;
  std::map<uintptr_t, std::unique_ptr<Session>> sessions;
  uintptr_t next_handle = 0x1000;

  bool Scripted(Fn fn, NVENCSTATUS& status, uint32_t version = 0) {
    ++calls[static_cast<int>(fn)];
    versions[static_cast<int>(fn)] = version;
    auto& q = scripts[static_cast<int>(fn)];
    if (q.empty()) return false;
    status = q.front();
    q.pop_front();
    return true;
  }
  Session* Find(void* encoder) {
    auto it = sessions.find(reinterpret_cast<uintptr_t>(encoder));
    return it == sessions.end() ? nullptr : it->second.get();
  }
};

namespace {

using Fn = FakeNvenc::Fn;
using State = FakeNvenc::State;

std::mutex g_mutex;
std::shared_ptr<State> g_state;

std::shared_ptr<State> Active() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_state;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

#define FAKE_PROLOGUE(fn, version)                   \
  auto s = Active();                                 \
  if (!s) return NV_ENC_ERR_NO_ENCODE_DEVICE;        \
  std::unique_lock<std::mutex> lock(s->mutex);       \
  NVENCSTATUS scripted = NV_ENC_SUCCESS;             \
  if (s->Scripted(fn, scripted, version)) return scripted;

NVENCSTATUS OpenSession(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* p, void** encoder) {
  FAKE_PROLOGUE(Fn::kOpenSession, p ? p->version : 0)
  if (!p || !encoder) return NV_ENC_ERR_INVALID_PTR;
  s->last_api = p->apiVersion;
  s->last_device_type = p->deviceType;
  const uintptr_t h = s->next_handle++;
  s->sessions[h] = std::make_unique<State::Session>();
  *encoder = reinterpret_cast<void*>(h);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS GetPresetConfig(void* encoder, GUID, GUID, NV_ENC_PRESET_CONFIG* preset) {
  FAKE_PROLOGUE(Fn::kGetPresetConfig, preset ? preset->version : 0)
  if (!s->Find(encoder)) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  if (!preset) return NV_ENC_ERR_INVALID_PTR;
  // The low-latency presets: an encoder-chosen GOP, no B-pictures, no look-ahead.
  preset->presetCfg.gopLength = NVENC_INFINITE_GOPLENGTH;
  preset->presetCfg.frameIntervalP = 1;
  preset->presetCfg.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
  preset->presetCfg.rcParams.lookaheadDepth = 0;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS Initialize(void* encoder, NV_ENC_INITIALIZE_PARAMS* p) {
  FAKE_PROLOGUE(Fn::kInitialize, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  if (!p || !p->encodeConfig) return NV_ENC_ERR_INVALID_PTR;
  // As the Linux driver: asynchronous encoding is a Windows mode.
  if (p->enableEncodeAsync) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  for (const GUID& g : s->refused)
    if (SameGuid(g, p->encodeGUID)) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  StandInConfig c;
  c.codec = SameGuid(p->encodeGUID, NV_ENC_CODEC_HEVC_GUID) ? 1 : 0;
  c.width = static_cast<int>(p->encodeWidth);
  c.height = static_cast<int>(p->encodeHeight);
  c.profile = SameGuid(p->encodeConfig->profileGUID, NV_ENC_H264_PROFILE_BASELINE_GUID) ? 66 : 77;
  c.gop = static_cast<int>(p->encodeConfig->gopLength);
  c.kbps = static_cast<int>(p->encodeConfig->rcParams.averageBitRate / 1000);
  c.fps = p->frameRateDen ? static_cast<int>(p->frameRateNum / p->frameRateDen) : 60;
  if (!session->encoder.Open(c)) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  session->initialised = true;
  session->params = *p;
  session->config = *p->encodeConfig;
  session->params.encodeConfig = &session->config;
  s->last_init = session->params;
  s->last_config = session->config;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS RegisterAsyncEvent(void*, NV_ENC_EVENT_PARAMS*) { return NV_ENC_SUCCESS; }

NVENCSTATUS CreateBitstream(void* encoder, NV_ENC_CREATE_BITSTREAM_BUFFER* p) {
  FAKE_PROLOGUE(Fn::kCreateBitstream, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  const uintptr_t h = s->next_handle++;
  session->bitstreams[h];
  p->bitstreamBuffer = reinterpret_cast<NV_ENC_OUTPUT_PTR>(h);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS DestroyBitstream(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
  FAKE_PROLOGUE(Fn::kDestroyBitstream, 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  return session->bitstreams.erase(reinterpret_cast<uintptr_t>(buffer)) ? NV_ENC_SUCCESS : NV_ENC_ERR_INVALID_PARAM;
}

NVENCSTATUS RegisterResource(void* encoder, NV_ENC_REGISTER_RESOURCE* p) {
  FAKE_PROLOGUE(Fn::kRegisterResource, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  if (p->resourceType != NV_ENC_INPUT_RESOURCE_TYPE_OPENGL_TEX || !p->resourceToRegister)
    return NV_ENC_ERR_UNIMPLEMENTED;
  const auto* tex = static_cast<const NV_ENC_INPUT_RESOURCE_OPENGL_TEX*>(p->resourceToRegister);
  if (!Nv12Texture::Find(tex->texture)) return NV_ENC_ERR_RESOURCE_REGISTER_FAILED;
  const uintptr_t h = s->next_handle++;
  session->registered[h] = tex->texture;
  p->registeredResource = reinterpret_cast<NV_ENC_REGISTERED_PTR>(h);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS UnregisterResource(void* encoder, NV_ENC_REGISTERED_PTR resource) {
  FAKE_PROLOGUE(Fn::kUnregisterResource, 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  return session->registered.erase(reinterpret_cast<uintptr_t>(resource)) ? NV_ENC_SUCCESS
                                                                            : NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
}

NVENCSTATUS MapInput(void* encoder, NV_ENC_MAP_INPUT_RESOURCE* p) {
  FAKE_PROLOGUE(Fn::kMapInput, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  if (!session->registered.count(reinterpret_cast<uintptr_t>(p->registeredResource)))
    return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
  // The mapped handle is the registration itself.
  p->mappedResource = p->registeredResource;
  p->mappedBufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS UnmapInput(void* encoder, NV_ENC_INPUT_PTR) {
  FAKE_PROLOGUE(Fn::kUnmapInput, 0)
  return s->Find(encoder) ? NV_ENC_SUCCESS : NV_ENC_ERR_INVALID_ENCODERDEVICE;
}

NVENCSTATUS EncodePicture(void* encoder, NV_ENC_PIC_PARAMS* p) {
  FAKE_PROLOGUE(Fn::kEncodePicture, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session || !session->initialised) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
  if (p->encodePicFlags & NV_ENC_PIC_FLAG_EOS) return NV_ENC_SUCCESS;
  auto out = session->bitstreams.find(reinterpret_cast<uintptr_t>(p->outputBitstream));
  auto in = session->registered.find(reinterpret_cast<uintptr_t>(p->inputBuffer));
  if (out == session->bitstreams.end() || in == session->registered.end()) return NV_ENC_ERR_INVALID_PARAM;
  Nv12Texture* tex = Nv12Texture::Find(in->second);
  if (!tex) return NV_ENC_ERR_INVALID_PARAM;
  const bool force = session->idr_pending || (p->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR);
  session->idr_pending = false;
  out->second.clear();
  bool key = false;
  if (!session->encoder.EncodeNv12(tex->y(), tex->uv(), tex->pitch(), force, out->second, &key))
    return NV_ENC_ERR_GENERIC;
  session->timestamps[out->first] = p->inputTimeStamp;
  session->idr[out->first] = key;
  s->picture_idr.push_back(key);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS LockBitstream(void* encoder, NV_ENC_LOCK_BITSTREAM* p) {
  FAKE_PROLOGUE(Fn::kLockBitstream, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  auto it = session->bitstreams.find(reinterpret_cast<uintptr_t>(p->outputBitstream));
  if (it == session->bitstreams.end()) return NV_ENC_ERR_INVALID_PARAM;
  p->bitstreamBufferPtr = it->second.data();
  p->bitstreamSizeInBytes = static_cast<uint32_t>(it->second.size());
  p->outputTimeStamp = session->timestamps[it->first];
  p->pictureType = session->idr[it->first] ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS UnlockBitstream(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
  FAKE_PROLOGUE(Fn::kUnlockBitstream, 0)
  State::Session* session = s->Find(encoder);
  if (!session) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  auto it = session->bitstreams.find(reinterpret_cast<uintptr_t>(buffer));
  if (it == session->bitstreams.end()) return NV_ENC_ERR_INVALID_PARAM;
  it->second.clear();  // a picture is collected once
  return NV_ENC_SUCCESS;
}

NVENCSTATUS Reconfigure(void* encoder, NV_ENC_RECONFIGURE_PARAMS* p) {
  FAKE_PROLOGUE(Fn::kReconfigure, p ? p->version : 0)
  State::Session* session = s->Find(encoder);
  if (!session || !session->initialised) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
  if (p->forceIDR) session->idr_pending = true;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS DestroyEncoder(void* encoder) {
  FAKE_PROLOGUE(Fn::kDestroyEncoder, 0)
  if (s->destroy_hangs) s->released_cv.wait(lock, [&] { return s->released; });
  return s->sessions.erase(reinterpret_cast<uintptr_t>(encoder)) ? NV_ENC_SUCCESS : NV_ENC_ERR_INVALID_ENCODERDEVICE;
}

NVENCSTATUS GetMaxSupportedVersion(uint32_t* version) {
  FAKE_PROLOGUE(Fn::kGetMaxVersion, 0)
  *version = s->max_version;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  FAKE_PROLOGUE(Fn::kCreateInstance, list ? list->version : 0)
  if (!list || list->version != NvencVersion81(NV_ENCODE_API_FUNCTION_LIST_VER)) return NV_ENC_ERR_INVALID_VERSION;
  list->nvEncOpenEncodeSessionEx = OpenSession;
  list->nvEncGetEncodePresetConfig = GetPresetConfig;
  list->nvEncInitializeEncoder = Initialize;
  list->nvEncRegisterAsyncEvent = RegisterAsyncEvent;
  list->nvEncUnregisterAsyncEvent = RegisterAsyncEvent;
  list->nvEncCreateBitstreamBuffer = CreateBitstream;
  list->nvEncDestroyBitstreamBuffer = DestroyBitstream;
  list->nvEncRegisterResource = RegisterResource;
  list->nvEncUnregisterResource = UnregisterResource;
  list->nvEncMapInputResource = MapInput;
  list->nvEncUnmapInputResource = UnmapInput;
  list->nvEncEncodePicture = EncodePicture;
  list->nvEncLockBitstream = LockBitstream;
  list->nvEncUnlockBitstream = UnlockBitstream;
  list->nvEncReconfigureEncoder = Reconfigure;
  list->nvEncDestroyEncoder = DestroyEncoder;
  return NV_ENC_SUCCESS;
}

class FakeModule final : public NvencModule {
 public:
  explicit FakeModule(const char* missing) : missing_(missing ? missing : "") {}
  void* Find(const char* name) override {
    if (missing_ == name) return nullptr;
    if (std::strcmp(name, "NvEncodeAPIGetMaxSupportedVersion") == 0)
      return reinterpret_cast<void*>(&GetMaxSupportedVersion);
    if (std::strcmp(name, "NvEncodeAPICreateInstance") == 0) return reinterpret_cast<void*>(&CreateInstance);
    return nullptr;
  }

 private:
  std::string missing_;
};

}  // namespace

FakeNvenc::FakeNvenc() : state_(std::make_shared<State>()) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_state = state_;
}

FakeNvenc::~FakeNvenc() {
  Release();
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_state == state_) g_state.reset();
}

std::unique_ptr<NvencModule> FakeNvenc::Module(const char* missing) { return std::make_unique<FakeModule>(missing); }

void FakeNvenc::SetMaxVersion(uint32_t word) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->max_version = word;
}

void FakeNvenc::Script(Fn fn, std::vector<NVENCSTATUS> statuses) {
  std::lock_guard<std::mutex> g(state_->mutex);
  for (NVENCSTATUS st : statuses) state_->scripts[static_cast<int>(fn)].push_back(st);
}

void FakeNvenc::RefuseCodec(const GUID& codec) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->refused.push_back(codec);
}

void FakeNvenc::SetDestroyHangs(bool hangs) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->destroy_hangs = hangs;
}

void FakeNvenc::Release() {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->released = true;
  state_->released_cv.notify_all();
}

int FakeNvenc::Calls(Fn fn) const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->calls[static_cast<int>(fn)];
}

int FakeNvenc::OpenSessions() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return static_cast<int>(state_->sessions.size());
}

NV_ENC_INITIALIZE_PARAMS FakeNvenc::LastInitialize() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_init;
}

NV_ENC_CONFIG FakeNvenc::LastConfig() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_config;
}

uint32_t FakeNvenc::LastOpenApiVersion() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_api;
}

NV_ENC_DEVICE_TYPE FakeNvenc::LastDeviceType() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->last_device_type;
}

std::vector<bool> FakeNvenc::PictureIdr() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->picture_idr;
}

uint32_t FakeNvenc::LastVersion(Fn fn) const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->versions[static_cast<int>(fn)];
}

}  // namespace gpu
