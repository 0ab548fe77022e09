#include "platform/gpu/fake_amf.h"

#include <deque>
#include <mutex>

#include "platform/gpu/stand_in_encoder.h"

namespace gpu {

struct FakeAmf::State {
  std::mutex mutex;
  std::map<std::string, std::deque<AmfResult>> scripts;
  bool stalls = false;
  std::vector<std::pair<std::string, AmfVariant>> properties;
  std::vector<bool> idr;
  int uses = 0;
  int query_calls = 0;
  int component_inits = 0;

  // The scripted result of a step, or kAmfOk.
  AmfResult Next(const std::string& step) {
    auto it = scripts.find(step);
    if (it == scripts.end() || it->second.empty()) return kAmfOk;
    const AmfResult r = it->second.front();
    it->second.pop_front();
    return r;
  }
};

namespace {

using State = FakeAmf::State;

class Buffer final : public AmfBuffer {
 public:
  Buffer(std::vector<uint8_t> bytes, int64_t pts) : bytes_(std::move(bytes)), pts_(pts) {}
  size_t GetSize() const override { return bytes_.size(); }
  const uint8_t* GetNative() const override { return bytes_.data(); }
  int64_t GetPts() const override { return pts_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t pts_;
};

class Surface final : public AmfSurface {
 public:
  Surface(int w, int h) : pitch_((w + 15) & ~15), bytes_(static_cast<size_t>(pitch_) * (h + h / 2), 0) {
    planes_[0] = {bytes_.data(), pitch_, w, h};
    planes_[1] = {bytes_.data() + static_cast<size_t>(pitch_) * h, pitch_, w / 2, h / 2};
  }
  AmfPlane* GetPlaneAt(int index) override { return index >= 0 && index < 2 ? &planes_[index] : nullptr; }
  void SetPts(int64_t pts) override { pts_ = pts; }
  AmfResult SetProperty(const std::string& name, const AmfVariant& value) override {
    props_[name] = value;
    return kAmfOk;
  }
  bool ForcedIdr() const {
    auto it = props_.find("ForcePictureType");
    return it != props_.end() && it->second.value == 2;
  }
  int64_t pts() const { return pts_; }

 private:
  int pitch_;
  std::vector<uint8_t> bytes_;
  AmfPlane planes_[2];
  int64_t pts_ = 0;
  std::map<std::string, AmfVariant> props_;
};

class Component final : public AmfComponent {
 public:
  explicit Component(std::shared_ptr<State> s) : s_(std::move(s)) {}
  AmfResult SetProperty(const std::string& name, const AmfVariant& value) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next(name);
    s_->properties.emplace_back(name, value);
    if (r != kAmfOk) return r;
    props_[name] = value;
    if (name == "TargetBitrate" && encoder_.is_open()) encoder_.SetBitrate(static_cast<int>(value.value / 1000));
    return kAmfOk;
  }
  AmfResult Init(int format, int width, int height) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next("ComponentInit");
    if (r != kAmfOk) return r;
    if (format != kAmfSurfaceNv12) return kAmfNotSupported;
    StandInConfig c;
    c.width = width;
    c.height = height;
    c.profile = static_cast<int>(Prop("Profile", 77));
    c.gop = static_cast<int>(Prop("IDRPeriod", 250));
    c.kbps = static_cast<int>(Prop("TargetBitrate", 4'000'000) / 1000);
    auto rate = props_.find("FrameRate");
    if (rate != props_.end() && rate->second.den) c.fps = static_cast<int>(rate->second.num / rate->second.den);
    if (!encoder_.Open(c)) return kAmfFail;
    ++s_->component_inits;
    return kAmfOk;
  }
  AmfResult SubmitInput(std::shared_ptr<AmfSurface> surface) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next("SubmitInput");
    if (r != kAmfOk) return r;
    auto* in = dynamic_cast<Surface*>(surface.get());
    if (!in || !encoder_.is_open()) return kAmfFail;
    std::vector<uint8_t> out;
    bool key = false;
    AmfPlane* y = in->GetPlaneAt(0);
    if (!encoder_.EncodeNv12(y->data, in->GetPlaneAt(1)->data, y->pitch, in->ForcedIdr(), out, &key)) return kAmfFail;
    s_->idr.push_back(key);
    pending_ = std::make_shared<Buffer>(std::move(out), in->pts());
    return kAmfOk;
  }
  AmfResult QueryOutput(std::shared_ptr<AmfBuffer>* out) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    ++s_->query_calls;
    if (s_->stalls || !pending_) return kAmfRepeat;
    *out = std::move(pending_);
    pending_.reset();
    return kAmfOk;
  }
  AmfResult Terminate() override { return kAmfOk; }

 private:
  int64_t Prop(const std::string& name, int64_t fallback) const {
    auto it = props_.find(name);
    return it == props_.end() ? fallback : it->second.value;
  }
  std::shared_ptr<State> s_;
  std::map<std::string, AmfVariant> props_;
  StandInEncoder encoder_;
  std::shared_ptr<Buffer> pending_;
};

class Context final : public AmfContext {
 public:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  AmfResult AllocSurface(int memory_type, int format, int width, int height,
                         std::shared_ptr<AmfSurface>* out) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next("AllocSurface");
    if (r != kAmfOk) return r;
    if (memory_type != kAmfMemoryHost || format != kAmfSurfaceNv12 || width <= 0 || height <= 0)
      return kAmfNotSupported;
    *out = std::make_shared<Surface>(width, height);
    return kAmfOk;
  }
  AmfResult Terminate() override { return kAmfOk; }

 private:
  std::shared_ptr<State> s_;
};

class Factory final : public AmfFactory {
 public:
  explicit Factory(std::shared_ptr<State> s) : s_(std::move(s)) {}
  AmfResult CreateContext(std::shared_ptr<AmfContext>* out) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next("CreateContext");
    if (r != kAmfOk) return r;
    *out = std::make_shared<Context>(s_);
    return kAmfOk;
  }
  AmfResult CreateComponent(AmfContext&, const std::string& id, std::shared_ptr<AmfComponent>* out) override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next("CreateComponent");
    if (r != kAmfOk) return r;
    if (id != "AMFVideoEncoderVCE_AVC") return kAmfNotSupported;
    *out = std::make_shared<Component>(s_);
    return kAmfOk;
  }

 private:
  std::shared_ptr<State> s_;
};

class Runtime final : public AmfRuntime {
 public:
  explicit Runtime(std::shared_ptr<State> s) : s_(std::move(s)), factory_(s_) {}
  AmfResult Init() override {
    std::lock_guard<std::mutex> g(s_->mutex);
    const AmfResult r = s_->Next("Init");
    if (r == kAmfOk) ++s_->uses;
    return r;
  }
  void Terminate() override {
    std::lock_guard<std::mutex> g(s_->mutex);
    if (s_->uses > 0) --s_->uses;
  }
  AmfFactory* GetFactory() override { return &factory_; }

 private:
  std::shared_ptr<State> s_;
  Factory factory_;
};

}  // namespace

FakeAmf::FakeAmf() : state_(std::make_shared<State>()) {}
FakeAmf::~FakeAmf() = default;

std::unique_ptr<AmfRuntime> FakeAmf::Runtime() { return std::make_unique<gpu::Runtime>(state_); }

void FakeAmf::Script(const std::string& step, std::vector<AmfResult> results) {
  std::lock_guard<std::mutex> g(state_->mutex);
  for (AmfResult r : results) state_->scripts[step].push_back(r);
}

void FakeAmf::SetOutputStalls(bool stalls) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->stalls = stalls;
}

std::vector<std::pair<std::string, AmfVariant>> FakeAmf::Properties() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->properties;
}

std::vector<bool> FakeAmf::PictureIdr() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->idr;
}

int FakeAmf::RuntimeUses() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->uses;
}

int FakeAmf::QueryOutputCalls() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->query_calls;
}

int FakeAmf::ComponentInits() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->component_inits;
}

}  // namespace gpu
