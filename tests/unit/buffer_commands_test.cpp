/*
 * Checks the buffer listing, switching between buffers, and the commands that select, rename,
 * unmark and delete them. Buffers are linked in one global list, and the window showing a buffer
 * holds the live cursor and marks, which have to move to and from the buffer at each switch. Some
 * tests set buffer fields directly and call the functions; others type the commands' keys. Either
 * way the results are read from the same globals, such as current_buffer and buffer_list.
 */
#include "commands/buffer_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/buffer_commands.h"
#include "commands/undo_commands.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "display/display.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "harness/editor.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {
namespace {

// Rebuilds the list and returns its lines. Rows 0 to 2 are the two headings and the global modes,
// so the buffers start at row 3.
std::vector<std::string> listing(bool show_invisible) {
    EXPECT_EQ(build_buffer_list(show_invisible), TRUE);
    return buffer_lines("[Buffers]");
}

// Walks the links themselves, so invisible buffers are included and the list's real order shows.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) out.push_back(b->name.str());
    return out;
}

const std::string HEAD1 = "ACTN   Modes        Size Buffer          File";
const std::string HEAD2 = "---- ----------- ------- --------------- ----";
const std::string GLOBAL = "     ...........         Global Modes";

TEST(BufferList, RowsShowFlagsModesSizesNamesAndFiles) {
    TestEditor ed("ab\nc\n\n|");  // 3 + 2 + 1 characters
    current_buffer->flags |= BUF_CHANGED;
    Buffer* b = find_buffer("b", true, 0);
    b->file_name = "/src/b.c";
    // An inactive buffer has a blank where the others show @.
    b->active = 0;
    Buffer* a = find_buffer("a", true, 0);
    append_line(a, "x");
    a->modes = MODE_CMODE | MODE_VIEW;
    // These two flags appear as # and < in the row of a.
    a->flags |= BUF_TRUNCATED | BUF_NARROWED;
    a->file_name = std::string(30, 'f');
    find_buffer("Z", true, 0);

    // Capitals sort before small letters, so Z comes first. Sizes count line ends: the single x in
    // a makes 2. The 30-character file name is not cut.
    EXPECT_EQ(listing(false),
              (std::vector<std::string>{
                  HEAD1,
                  HEAD2,
                  GLOBAL,
                  "@    ...........       0 Z ",
                  "@ #< .C..V......       2 a               " + std::string(30, 'f'),
                  "     ...........       0 b               /src/b.c",
                  "@*   ...........       6 main ",
              }));

    // Invisible buffers sort between upper and lower case; a global mode shows.
    global_modes = MODE_WRAP | MODE_ABBREV;
    std::vector<std::string> all = listing(true);
    // Three leading rows, four visible buffers and three invisible ones.
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[2], "     W.........B         Global Modes");
    // The name column starts at 25, after the flags, modes and size.
    EXPECT_EQ(all[4].substr(25), "[Buffers] ");
    EXPECT_EQ(all[5].substr(25), "[Screens] ");
    EXPECT_EQ(all[6].substr(25), "[Undos] ");
    EXPECT_EQ(all[7].substr(25, 2), "a ");
}

TEST(BufferList, UndoColumnsWhenAsked) {
    TestEditor ed;
    dispundo = true;
    ed.keys("a b c");
    Buffer* other = find_buffer("other", true, 0);
    other->file_name = "f";
    other->last_used = 123456;  // wider than its column: the row grows
    std::vector<std::string> rows = listing(false);
    char numbers[16];
    // The last use takes 5 columns and the undo count 7, as in the listing's own layout.
    std::snprintf(numbers, sizeof numbers, "%5d%7d", current_buffer->last_used,
                  current_buffer->undo_count);
    // The size of 4 is the three letters and the line end.
    EXPECT_EQ(rows[3], "@*   ...........       4 main " + std::string(20, ' ') + numbers);
    // The numbers start at the same column in both rows. Six digits in a field of 5 push the undo
    // count one column to the right, and no digit is lost.
    EXPECT_EQ(rows[4].substr(25),
              "other " + std::string(10, ' ') + "f" + std::string(8, ' ') + "123456      0");
}

TEST(BufferList, SwitchingKeepsEachBuffersPlace) {
    TestEditor ed("one\ntw|o\n");
    // Marks belong to the window while its buffer is shown. This one must vanish when b comes in
    // and return with main.
    current_window->mark_line[3] = current_buffer->first_line();
    Buffer* main = current_buffer;
    Buffer* b = find_buffer("b", true, 0);
    append_line(b, "b text");

    EXPECT_EQ(switch_buffer(b), TRUE);
    EXPECT_EQ(current_buffer, b);
    EXPECT_EQ(current_window->buffer, b);
    EXPECT_EQ(ed.text(), "|b text\n");
    EXPECT_EQ(current_window->mark_line[3], nullptr);
    EXPECT_EQ(main->window_count, 0);
    EXPECT_EQ(b->window_count, 1);
    // The buffer just entered carries the current value of the switch counter.
    EXPECT_EQ(b->last_used, buffer_switch_counter);
    EXPECT_NE(current_window->flags & REDRAW_REFRAME, 0);

    switch_buffer(main);
    EXPECT_EQ(ed.text(), TestEditor::canonical("one\ntw|o\n"));
    EXPECT_EQ(current_window->mark_line[3], main->first_line());
}

TEST(BufferList, ABufferShownElsewhereStartsWhereThatWindowIs) {
    TestEditor ed;
    Buffer* b = find_buffer("b", true, 0);
    append_line(b, "first");
    append_line(b, "second");
    Screen* other = create_screen("OTHER", b);
    // The other window's cursor is placed by hand, on a different line from the start of the
    // buffer, so the two possible starting points can be told apart.
    other->windows->point_line = b->last_line();
    other->windows->point_offset = 3;
    switch_buffer(b);
    EXPECT_EQ(ed.text(), TestEditor::canonical("first\nsec|ond\n"));
    EXPECT_EQ(b->window_count, 2);
}

// Kept outside the test so that the hooks, lambdas without captures, can write to it.
std::vector<std::string> hook_log;

TEST(BufferList, HooksRunAroundEverySwitch) {
    TestEditor ed;
    hook_log.clear();
    // The leaving hook has to run while the old buffer is still current, and the entering hook
    // once the new one is. Each logs the current buffer's name, so a hook run at the wrong moment
    // shows up as a wrong name.
    exbhook = KeyBinding{0, BIND_COMMAND,
                         [](int, int) {
                             hook_log.push_back("leave " + current_buffer->name.str());
                             return TRUE;
                         },
                         nullptr};
    bufhook = KeyBinding{0, BIND_COMMAND,
                         [](int, int) {
                             hook_log.push_back("enter " + current_buffer->name.str());
                             return TRUE;
                         },
                         nullptr};
    ed.keys("^XB b RET ^XX");
    EXPECT_EQ(hook_log,
              (std::vector<std::string>{"leave main", "enter b", "leave b", "enter main"}));
}

TEST(BufferList, ABufferNamedForAFileIsReadWhenFirstShown) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char dir_name[] = "/tmp/kelva-buffers-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(dir_name);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // editor reads it.
    std::ofstream(dir / "f.txt") << "line 1\nline 2\n";
    {
        // The inner block ends the editor before its directory is deleted.
        TestEditor ed;
        Buffer* b = find_buffer("f.txt", true, 0);
        b->file_name = (dir / "f.txt").string();
        b->active = 0;
        // Listing the buffer does not read its file; that waits until the buffer is shown by the
        // key below.
        EXPECT_EQ(listing(false)[3].substr(0, 1), " ");
        ed.keys("^XX");
        EXPECT_EQ(current_buffer, b);
        EXPECT_EQ(ed.text(), "|line 1\nline 2\n");
        EXPECT_EQ(ed.message(), "[Read 2 lines]");
        EXPECT_EQ(b->active, 1);
    }
    std::filesystem::remove_all(dir);
}

TEST(BufferList, DestroyingRefusesWhatIsInUse) {
    TestEditor ed;
    // A displayed buffer is refused outright, with no question asked.
    EXPECT_EQ(destroy_buffer(current_buffer), FALSE);
    EXPECT_EQ(ed.message(), "Buffer is being displayed");

    Buffer* running = find_buffer("running", true, 0);
    running->exec_count = 1;
    EXPECT_EQ(destroy_buffer(running), FALSE);
    EXPECT_EQ(ed.message(), "%Can not kill an executing buffer");
    running->exec_count = 0;

    Buffer* changed = find_buffer("changed", true, 0);
    append_line(changed, "text");
    changed->flags |= BUF_CHANGED;
    // Its undo history and its binding as a procedure stay when the answer is no.
    bind_key(KEY_CTRL | 'T', BIND_PROCEDURE, nullptr, changed);
    // A hand-made undo record gives the buffer a history to lose. The count is set to match it.
    changed->undo_top = static_cast<UndoRecord*>(std::calloc(1, sizeof(UndoRecord) + 2));
    changed->undo_top->type = UNDO_CMND;
    changed->undo_count = 1;
    // The reply is queued first, since destroy_buffer asks before it discards changes. After a no,
    // nothing may have been released yet.
    ed.terminal().type("n");
    EXPECT_EQ(destroy_buffer(changed), FALSE);
    EXPECT_EQ(find_buffer("changed", false, 0), changed);
    EXPECT_EQ(changed->undo_count, 1);
    EXPECT_NE(find_binding(KEY_CTRL | 'T'), nullptr);

    // A buffer bound as a procedure loses its binding with it.
    ed.terminal().type("y");
    EXPECT_EQ(destroy_buffer(changed), TRUE);
    EXPECT_EQ(find_buffer("changed", false, 0), nullptr);
    EXPECT_EQ(find_binding(KEY_CTRL | 'T'), nullptr);
}

TEST(BufferList, BufferCommandsFromTheirKeys) {
    struct Case {
        const char* keys;
        std::vector<std::string> names;
        const char* current;
        // Left null in rows that do not check the message line.
        const char* message = nullptr;
    } cases[] = {
        // select-buffer finds or makes the buffer; the default is the next one.
        {"^XB b RET", {"[Buffers]", "[Screens]", "[Undos]", "b", "main"}, "b"},
        {"^XB b RET ^XB main RET ^XB RET", {"[Buffers]", "[Screens]", "[Undos]", "b", "main"}, "b"},
        {"^XB ^G", {"[Buffers]", "[Screens]", "[Undos]", "main"}, "main", "[Aborted]"},
        // next-buffer wraps; it stays when no other buffer is visible.
        {"^XB b RET ^XB c RET ^XX",
         {"[Buffers]", "[Screens]", "[Undos]", "b", "c", "main"},
         "main"},
        {"^XB b RET ^XB c RET ^U 2 ^XX",
         {"[Buffers]", "[Screens]", "[Undos]", "b", "c", "main"},
         "b"},
        {"^U ^XB hidden RET ^XX", {"[Buffers]", "[Screens]", "[Undos]", "hidden", "main"}, "main"},
        // delete-buffer: not the one shown; an unknown name leaves no trace.
        {"^XB b RET ^XK main RET", {"[Buffers]", "[Screens]", "[Undos]", "b"}, "b"},
        {"^XK main RET",
         {"[Buffers]", "[Screens]", "[Undos]", "main"},
         "main",
         "Buffer is being displayed"},
        {"^XK nosuch RET", {"[Buffers]", "[Screens]", "[Undos]", "main"}, "main"},
        // name-buffer keeps the list's order and asks again for a taken name.
        {"^XB b RET M-^N zz RET", {"[Buffers]", "[Screens]", "[Undos]", "zz", "main"}, "zz"},
        {"^XB b RET M-^N main RET c RET", {"[Buffers]", "[Screens]", "[Undos]", "c", "main"}, "c"},
    };
    // Each row starts in main. With a count of 2, next-buffer goes from c to main and on to b,
    // passing over the invisible buffers.
    for (const Case& c : cases) {
        TestEditor ed;
        ed.keys(c.keys);
        EXPECT_EQ(names(), c.names) << c.keys;
        EXPECT_EQ(current_buffer->name.view(), c.current) << c.keys;
        if (c.message != nullptr) {
            EXPECT_EQ(ed.message(), c.message) << c.keys;
        }
    }
}

TEST(BufferList, NextBufferFailsWithNothingElseToShow) {
    TestEditor ed;
    EXPECT_EQ(next_visible_buffer(), nullptr);
    EXPECT_EQ(next_buffer(FALSE, 1), FALSE);
    find_buffer("b", true, 0);
    // A count of 0 is refused even though b could be shown.
    EXPECT_EQ(next_buffer(TRUE, 0), FALSE);
    // Three steps between two visible buffers go to b, back to main and to b again.
    EXPECT_EQ(next_buffer(TRUE, 3), TRUE);
    EXPECT_EQ(current_buffer->name.view(), "b");
}

TEST(BufferList, UnmarkForgetsTheChange) {
    TestEditor ed;
    ed.keys("x");
    ASSERT_NE(current_buffer->flags & BUF_CHANGED, 0);
    ed.keys("M-~");
    // Only the flag is cleared; the typed x stays in the text.
    EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);
    EXPECT_EQ(ed.text(), "x|\n");
}

TEST(BufferList, ListBuffersShowsTheListing) {
    TestEditor ed;
    popwait = false;
    ed.keys("^X^B");
    std::vector<std::string> rows = buffer_lines("[Buffers]");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], "@    ...........       0 main ");
    // The listing appears as a pop-up, so the current buffer does not change.
    EXPECT_EQ(current_buffer->name.view(), "main");
}

}  // namespace
}  // namespace kelva
