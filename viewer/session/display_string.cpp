#include "viewer/session/display_string.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <strings.h>

#include "base/logger.h"

namespace viewer {

DisplayFields SplitDisplayFields(const std::string& text) {
  DisplayFields out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '|') ++i;
    if (i >= text.size()) break;
    const size_t end = std::min(text.find('|', i), text.size());
    out.fields.push_back(text.substr(i, end - i));
    out.rest_offsets.push_back(std::min(end + 1, text.size()));
    i = end;
  }
  return out;
}

int DecimalPrefix(const std::string& f) {
  size_t i = 0;
  while (i < f.size() && std::isspace(static_cast<unsigned char>(f[i]))) ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
  long long v = 0;
  for (; i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])); ++i) {
    v = v * 10 + (f[i] - '0');
    if (v > INT_MAX) v = INT_MAX;  // a host number never comes near; clamp instead of overflowing
  }
  return static_cast<int>(negative ? -v : v);
}

std::optional<int> StrictDecimal(const std::string& f) {
  size_t i = 0;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
  if (i == f.size() || f.size() - i > 9) return std::nullopt;
  for (size_t j = i; j < f.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(f[j]))) return std::nullopt;
  return DecimalPrefix(f);
}

namespace {

bool IsNA(const std::string& s) { return strcasecmp(s.c_str(), "NA") == 0; }

std::vector<std::string> SplitAt(const std::string& s, char c) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (true) {
    const size_t end = s.find(c, i);
    parts.push_back(s.substr(i, end == std::string::npos ? std::string::npos : end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return parts;
}

}  // namespace

DisplayStringResult ParseDisplayString(const DisplayStringInput& in) {
  DisplayStringResult r;
  const bool instant = in.instant_or_non_desktop;
  if (in.text.find("||") == std::string::npos) {
    WriteLog(1, "MONITOR : RESOLUTION : Parsing the given inputstring \"%s\" failed at ParseDisplayString",
             in.text.c_str());
    return r;
  }
  if (in.text.size() >= kDisplayWorkBuffer) {
    WriteLog(1, "MONITOR : RESOLUTION : display string of %zu bytes refused", in.text.size());
    return r;
  }
  const DisplayFields f = SplitDisplayFields(in.text);
  size_t next = 0;
  auto take = [&](std::string* field) {
    if (next >= f.fields.size()) return false;
    *field = f.fields[next++];
    return true;
  };
  std::string field;
  if (!take(&field)) return r;
  r.clear_frame_processed = true;
  const int monitor_count = DecimalPrefix(field);
  r.monitor_count = monitor_count;
  WriteLog(1, "MONITOR : RESOLUTION : Moniotr count : %d", monitor_count);

  if (!take(&field)) return r;
  int current = DecimalPrefix(field);
  if (monitor_count == 1) {
    current = 1;
    r.switch_monitor_if_started = true;
  }
  r.current_monitor = current;
  WriteLog(1, "MONITOR : RESOLUTION : Curent Monitor No : %d", current);

  std::string resolution_field;
  if (!take(&resolution_field)) return r;

  int enc_w = in.encoder_width, enc_h = in.encoder_height;
  if (in.host.os == protocol::HostOs::kWindows && in.host.build >= 7696) {
    if (take(&field)) {
      const size_t star = field.find('*');
      if (star != std::string::npos) {
        const auto w = StrictDecimal(field.substr(0, star));
        const auto h = StrictDecimal(field.substr(star + 1));
        // A size that is not a number leaves the encoder size as it was.
        if (w && h) {
          enc_w = *w;
          enc_h = *h;
        } else {
          WriteLog(1, "MONITOR : RESOLUTION : encoder size \"%s\" is not a number", field.c_str());
        }
      }
    }
    WriteLog(1, "MONITOR : RESOLUTION : ENCODER_WIDTH : %d, ENCODER_HEIGHT : %d", enc_w, enc_h);
  } else {
    enc_w = enc_h = 0;
    r.new_intel_encoder = false;
  }

  bool success = false;
  std::string all_lists;  // mode 100, current monitor 0
  std::string last_list;
  int monitor_type = in.current_monitor_type;
  if (in.current_monitor_type == 100 && current == 0) {
    if (!instant && in.first_frame_seen) r.monitor_change_ini.emplace_back(-1, "");
    for (int i = 0; i < in.handler_monitor_count; ++i) {
      if (!take(&field)) continue;
      last_list = field;
      if (!IsNA(field)) {
        all_lists += field + "||";
        WriteLog(1, "MONITOR : RESOLUTION : %d ). Resolution List : %s", i + 1, field.c_str());
      }
      success = true;
    }
  } else {
    if (!instant && in.first_frame_seen) r.monitor_change_ini.emplace_back(current, "");
    monitor_type = current;
    r.new_current_monitor_type = current;
    std::string list;
    bool have = false;
    if (current == 0) {
      // Every monitor's list: the rest of the text without the separator's second "|" and the final "||".
      const size_t rest = next == 0 ? in.text.size() : f.rest_offsets[next - 1];
      const std::string remaining = in.text.substr(rest);
      if (remaining.size() >= 3) {
        list = remaining.substr(1, remaining.size() - 3);
        have = true;
      }
    } else {
      have = take(&list);
    }
    if (have) {
      last_list = list;
      if (!IsNA(list)) {
        r.resolution_list = list;
        WriteLog(1, "MONITOR : RESOLUTION : Primary Resolution List : %s", list.c_str());
      }
      success = true;
    }
  }

  const auto size_parts = SplitAt(resolution_field, '*');
  if (!size_parts.empty() && !size_parts[0].empty()) {
    r.width = DecimalPrefix(size_parts[0]);
    if (size_parts.size() >= 2) {
      r.height = DecimalPrefix(size_parts[1]);
      success = true;
    }
    const int width = *r.width;
    const int height = r.height.value_or(0);
    r.new_intel_encoder = enc_w != 0 && enc_h != 0;
    if (enc_w == 0) enc_w = width;
    if (enc_h == 0) enc_h = height;
    WriteLog(1,
             "MONITOR : RESOLUTION : Resolution got from host : Width %d Height %d  m_encoder_width=%d "
             "m_encoder_height = %d,m_is_host_using_new_intel_encoder = %d",
             width, height, enc_w, enc_h, *r.new_intel_encoder ? 1 : 0);
    if (monitor_type == 1 || monitor_type == 2) r.host_res = std::to_string(width) + "*" + std::to_string(height);

    if (!instant) {
      if (current != 0) {
        const std::string wh = std::to_string(width) + "*" + std::to_string(height);
        const size_t at = r.resolution_list.find(wh);
        if (!r.resolution_list.empty() && in.first_frame_seen && at != std::string::npos) {
          std::string entry = r.resolution_list.substr(at, r.resolution_list.find(',', at) - at);
          if (!entry.empty() && entry.back() == 'A') entry = entry.size() >= 3 ? entry.substr(1, entry.size() - 3) : "";
          r.monitor_change_ini.emplace_back(current, entry + ";");
        }
      } else if (r.resolution_list != "NA||" && !IsNA(last_list)) {
        if (in.current_monitor_type == 100 && !all_lists.empty()) r.resolution_list_for_multi = all_lists;
        else if (!r.resolution_list.empty()) r.resolution_list_for_multi = r.resolution_list + "||";
        if (r.resolution_list_for_multi && r.resolution_list_for_multi->size() < 2040)
          WriteLog(1, "MONITOR : RESOLUTION : ResolutionList for multi string %s", r.resolution_list_for_multi->c_str());
      }
    }
  }
  r.encoder_width = enc_w;
  r.encoder_height = enc_h;
  r.ok = success;
  return r;
}

MonitorNumberChanged ParseMonitorNumberChangedString(const std::string& text) {
  MonitorNumberChanged r;
  if (text.find("||") == std::string::npos || text.size() >= kDisplayWorkBuffer) {
    WriteLog(1, "Parsing the given inputstring \"%s\" failed at ParseMonitorNumberChangedString", text.c_str());
    return r;
  }
  const DisplayFields f = SplitDisplayFields(text);
  if (f.fields.empty()) return r;
  r.monitor_count = DecimalPrefix(f.fields[0]);
  if (f.fields.size() < 2) return r;
  r.flag = DecimalPrefix(f.fields[1]) == 0;
  r.ok = true;
  return r;
}

std::optional<MonitorCoordinates> ParseMonitorCoordinates(const std::string& text, int count) {
  if (count < 0 || count > kMaxHostMonitors) {
    WriteLog(1, "MONITOR : Exception : monitor count %d outside 0..%d", count, kMaxHostMonitors);
    return std::nullopt;
  }
  MonitorCoordinates c;
  c.monitors.resize(static_cast<size_t>(count));
  size_t pos = 0;
  auto next_field = [&](std::string* out) {
    const size_t end = text.find("||", pos);
    if (end == std::string::npos) return false;
    *out = text.substr(pos, end - pos);
    pos = end + 2;
    return true;
  };
  std::string field;
  for (int i = 0; i < count; ++i) {
    if (!next_field(&field)) return std::nullopt;
    std::vector<int> numbers;
    for (const auto& part : SplitAt(field, '*')) {
      const auto v = StrictDecimal(part);
      if (!v) {
        WriteLog(1, "MONITOR : Exception : Invalid numeric value in coordinates: %s", field.c_str());
        return std::nullopt;
      }
      numbers.push_back(*v);
    }
    if (numbers.size() < 4) {
      WriteLog(1, "MONITOR : Exception : Invalid coordinate string (missing fields): %s", field.c_str());
      return std::nullopt;
    }
    auto& m = c.monitors[static_cast<size_t>(i)];
    m.left = numbers[0];
    m.top = numbers[1];
    m.width = numbers[2];
    m.height = numbers[3];
    c.shift_left = std::min(c.shift_left, m.left);
    c.shift_top = std::min(c.shift_top, m.top);
    WriteLog(1, "MONITOR : %d ) Width : %d, Height : %d, Left : %d, Top : %d, Left Shift : %d, Top Shift : %d", i + 1,
             m.width, m.height, m.left, m.top, c.shift_left, c.shift_top);
  }
  for (int i = 0; i < count; ++i) {
    if (!next_field(&field)) return std::nullopt;
    c.monitors[static_cast<size_t>(i)].name = field.substr(0, kMonitorNameMax);
  }
  return c;
}

std::optional<std::pair<int, std::string>> ChangedMonitorEntry(const std::string& lists, const std::string& previous,
                                                               const std::string& current, bool p2p_lines) {
  size_t pl = 0, pp = 0, pc = 0;
  auto segment = [](const std::string& s, size_t* pos, std::string* out) {
    const size_t end = s.find("||", *pos);
    if (end == std::string::npos) return false;
    *out = s.substr(*pos, end - *pos);
    *pos = end + 2;
    return true;
  };
  std::string list, prev, cur;
  while (segment(lists, &pl, &list) && segment(previous, &pp, &prev) && segment(current, &pc, &cur)) {
    if (prev == cur) continue;
    const size_t first = cur.find('*');
    const size_t second = first == std::string::npos ? first : cur.find('*', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string size = cur.substr(second + 1);
    const size_t at = list.find(size);
    if (size.empty() || at == std::string::npos) return std::nullopt;
    const std::string entry = list.substr(at, list.find(',', at) - at);
    WriteLog(1, p2p_lines ? "MONITOR : Final chnged res : %s" : "MONITOR : Final chnged res %s", entry.c_str());
    const auto monitor = StrictDecimal(entry.substr(entry.rfind('*') + 1));
    if (!monitor) return std::nullopt;
    WriteLog(1, p2p_lines ? "MONITOR : Final changed res monitor : %d" : "MONITOR : Final changed res monitor %d", *monitor);
    return std::make_pair(*monitor, entry + ";");
  }
  return std::nullopt;
}

}  // namespace viewer
