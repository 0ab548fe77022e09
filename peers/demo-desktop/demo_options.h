#pragma once
// The demo desktop's command line.
#include <optional>
#include <string>
#include <vector>

namespace zvdemo {

enum class SceneKind { kDemo, kStatic, kTyping, kMotion, kEveryPixel };

struct DemoOptions {
  std::string display;
  SceneKind scene = SceneKind::kDemo;
  bool stamp = false;
  std::string events_path;  // empty: no events file
  int fps = 60;
};

constexpr int kMaxFps = 240;

// Nothing (with `error` saying why) when an argument is unknown, lacks its value or is out of range.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string* error);
std::optional<SceneKind> ParseSceneKind(const std::string& name);

}  // namespace zvdemo
