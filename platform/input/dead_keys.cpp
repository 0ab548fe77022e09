#include "platform/input/dead_keys.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "base/logger.h"
#include "platform/input/vk_keys.h"

namespace platform::input {
namespace {

char32_t DecodeSingleUtf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const size_t n = std::strlen(s);
  if (n == 1 && p[0] < 0x80) return p[0];
  if (n == 2 && (p[0] & 0xE0) == 0xC0) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  if (n == 3 && (p[0] & 0xF0) == 0xE0) return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  if (n == 4 && (p[0] & 0xF8) == 0xF0)
    return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  return 0;  // nothing, or more than one character
}

}  // namespace

struct DeadKeyComposer::Tables {
  xkb_context* ctx = nullptr;
  xkb_compose_table* compose = nullptr;
  ~Tables() {
    if (compose) xkb_compose_table_unref(compose);
    if (ctx) xkb_context_unref(ctx);
  }
};

DeadKeyComposer::DeadKeyComposer() : tables_(std::make_unique<Tables>()) {
  tables_->ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The table of a UTF-8 locale whatever the program's: the C locale has none.
  if (tables_->ctx)
    tables_->compose = xkb_compose_table_new_from_locale(tables_->ctx, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (!tables_->compose) WriteLog(0, "INPUT : no compose table; dead keys will not combine");
}

DeadKeyComposer::~DeadKeyComposer() = default;

DeadKeyComposer& DeadKeyComposer::ThisThread() {
  thread_local DeadKeyComposer composer;
  return composer;
}

DeadKeyComposer::Typed DeadKeyComposer::Press(uint32_t keysym, char32_t ch) {
  if (IsDeadKeysym(keysym)) {
    const char16_t spacing = SpacingCharOfDeadKey(keysym);
    if (!spacing) return {};
    if (pending_dead_) {
      const char32_t first = SpacingCharOfDeadKey(pending_dead_);
      pending_dead_ = 0;
      return {first, spacing, false};
    }
    pending_dead_ = keysym;
    return {spacing, 0, true};
  }
  if (ch == 0) return {};  // a key that types nothing keeps a pending dead key
  if (!pending_dead_) return {ch, 0, false};
  const uint32_t dead = pending_dead_;
  pending_dead_ = 0;
  if (const char32_t composed = Compose(dead, keysym)) return {composed, 0, false};
  return {SpacingCharOfDeadKey(dead), ch, false};
}

char32_t DeadKeyComposer::Compose(uint32_t dead, uint32_t keysym) const {
  if (!tables_->compose) return 0;
  xkb_compose_state* st = xkb_compose_state_new(tables_->compose, XKB_COMPOSE_STATE_NO_FLAGS);
  if (!st) return 0;
  xkb_compose_state_feed(st, dead);
  xkb_compose_state_feed(st, keysym);
  char32_t out = 0;
  if (xkb_compose_state_get_status(st) == XKB_COMPOSE_COMPOSED) {
    char buf[16] = {0};
    out = xkb_compose_state_get_utf8(st, buf, sizeof buf) > 0 ? DecodeSingleUtf8(buf)
                                                              : xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(st));
  }
  xkb_compose_state_unref(st);
  return out;
}

}  // namespace platform::input
