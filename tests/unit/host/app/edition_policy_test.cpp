#include "host/app/edition_policy.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(EditionPolicy, TheBoundEditionIsTheOneEveryPartReads) {
  // Unbound (the shared libraries' own tests), the Rodiru edition.
  EXPECT_EQ(&host::CurrentEdition(), &host::kRodiruEdition);
  host::BindEdition(host::kStandardEdition);
  EXPECT_EQ(host::CurrentEdition().path_file, "Path.ini");
  EXPECT_EQ(host::CurrentEdition().input_mailslot, "\\\\.\\mailslot\\ZAVInputMailSlot");
  host::BindEdition(host::kRodiruEdition);
  EXPECT_EQ(host::CurrentEdition().path_file, "LMAPath.ini");
}

TEST(EditionPolicy, EditionsShareNoNamedObject) {
  const host::EditionPolicy& a = host::kRodiruEdition;
  const host::EditionPolicy& b = host::kStandardEdition;
  std::set<std::string_view> rodiru = {a.copy_to_clipboard_event, a.drag_enter_event, a.drag_leave_event,
                                       a.h2v_copy_happened_event, a.v2h_copy_paste_event, a.drag_received_event,
                                       a.input_mailslot, a.path_file, a.connection_count_section};
  for (std::string_view s : {b.copy_to_clipboard_event, b.drag_enter_event, b.drag_leave_event, b.h2v_copy_happened_event,
                             b.v2h_copy_paste_event, b.drag_received_event, b.input_mailslot, b.path_file,
                             b.connection_count_section}) {
    EXPECT_FALSE(rodiru.count(s)) << s;
  }
  EXPECT_EQ(a.main_log, b.main_log);  // the log names are the same in both
  EXPECT_EQ(b.path_file, "Path.ini");
}

}  // namespace
