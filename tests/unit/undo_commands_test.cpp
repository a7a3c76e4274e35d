#include "commands/undo_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "harness/editor.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/records.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {
namespace {

TEST(ListUndos, ShowsEveryRecordInColumns) {
    TestEditor ed("abc|");
    popwait = false;
    // The last two arguments are the line and offset shown under Line/Pos. The newest record is
    // listed first with the highest number, so this one comes last as 1.
    undo_record_at(UNDO_CMND, 0, {}, 1, 0);
    undo_record_at(UNDO_INSC, 3, "\t", 2, 5);
    undo_record_at(UNDO_DELC, 1, "\r", 12, 100);
    // Of these 25 letters the listing shows 19 and a plus sign, while the 19 digits pushed last
    // appear whole.
    undo_record_at(UNDO_DSTR, 25, "abcdefghijklmnopqrstuvwxy", 3, 0);
    undo_record_at(UNDO_ISTR, 7, {}, 4, 2);
    undo_record_at(UNDO_REPC, 1, "\xe9", 1234567, 123456);
    undo_record_at(UNDO_CPOS, 0, {}, 5, 1);
    undo_record_at(UNDO_DSTR, 19, "0123456789012345678", 6, 3);
    ASSERT_EQ(list_undos(FALSE, 1), TRUE);
    const std::vector<std::string> expected = {
        "           Line/Pos  REP   Type  Data",
        "           --------  ---   ----  ----",
        "      8       6/3      19  DSTR  \"0123456789012345678\"",
        "      7       5/1      0   CPOS  ",
        "      6 1234567/123456 1   REPC  \xe9",
        "      5       4/2      7   ISTR  ",
        "      4       3/0      25  DSTR  \"abcdefghijklmnopqrs+\"",
        "      3      12/100    1   DELC  ^M",
        "      2       2/5      3   INSC  ^I",
        "      1       1/0      0   CMND  ",
    };
    EXPECT_EQ(buffer_lines("[Undos]"), expected);
}

TEST(ListUndos, ReplacesTheLastListing) {
    TestEditor ed("|");
    popwait = false;
    ed.keys("a b ^XU");
    ed.keys("^XU");
    // Typing made one boundary and one insertion; the second listing pushed
    // no boundary, as one is on top already.
    EXPECT_EQ(buffer_lines("[Undos]"), (std::vector<std::string>{
                                           "           Line/Pos  REP   Type  Data",
                                           "           --------  ---   ----  ----",
                                           "      3       1/2      0   CMND  ",
                                           "      2       1/0      3   INSC  a",
                                           "      1       1/0      0   CMND  ",
                                       }));
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// Case changes over characters of several bytes are taken back a byte at a
// time; the point must not be left inside a character, or what is typed
// next splits it.
TEST(UndoCommands, UndoAndRedoLeaveThePointOnACharacter) {
    for (const char* keys : {"^U 2 ^_ ^U 2 ^_", "^U 4 ^_ M-_ ^_"}) {
        TestEditor ed("wwww\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E x\n|");
        set_utf8_mode(true);
        ed.keys("^U 3 ^H ^T y RET \xC3\xA9 M-B t ^X^U SPC \xC3\xA9 t");
        ed.keys(keys);
        ed.keys("SPC");
        std::string text = ed.text();
        EXPECT_TRUE(is_valid_utf8(text)) << keys << ": " << testing::PrintToString(text);
        set_utf8_mode(false);
    }
}

}  // namespace
}  // namespace kelva
