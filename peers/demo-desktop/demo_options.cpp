#include "peers/demo-desktop/demo_options.h"

#include <charconv>

namespace zvdemo {

std::optional<SceneKind> ParseSceneKind(const std::string& name) {
  if (name == "demo") return SceneKind::kDemo;
  if (name == "static") return SceneKind::kStatic;
  if (name == "typing") return SceneKind::kTyping;
  if (name == "motion") return SceneKind::kMotion;
  if (name == "everypixel") return SceneKind::kEveryPixel;
  return std::nullopt;
}

std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string* error) {
  DemoOptions o;
  auto fail = [&](const std::string& why) -> std::optional<DemoOptions> {
    if (error) *error = why;
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--stamp") {
      o.stamp = true;
      continue;
    }
    if (a != "--display" && a != "--scene" && a != "--events" && a != "--fps") return fail("unknown argument: " + a);
    if (i + 1 >= args.size()) return fail(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--display") {
      o.display = v;
    } else if (a == "--events") {
      o.events_path = v;
    } else if (a == "--scene") {
      auto kind = ParseSceneKind(v);
      if (!kind) return fail("unknown scene: " + v);
      o.scene = *kind;
    } else {
      int fps = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), fps);
      if (ec != std::errc() || end != v.data() + v.size() || fps < 1 || fps > kMaxFps)
        return fail("--fps must be 1.." + std::to_string(kMaxFps) + ": " + v);
      o.fps = fps;
    }
  }
  if (o.display.empty()) return fail("--display is required");
  return o;
}

}  // namespace zvdemo
