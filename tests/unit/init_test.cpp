#include "program/init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/words.h"
#include "core/command_loop.h"
#include "display/screens.h"
#include "display/windows.h"
#include "harness/editor.h"
#include "text/buffers.h"
#include "text/state.h"

namespace kelva {
namespace {

std::vector<std::string> buffer_names() {
    std::vector<std::string> names;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) names.push_back(b->name.str());
    return names;
}

TEST(Init, StartsWithMainOnScreenMain) {
    TestEditor ed("", 24, 80);
    ASSERT_NE(screen_list, nullptr);
    EXPECT_EQ(screen_list->name, "MAIN");
    EXPECT_EQ(screen_list->next, nullptr);
    EXPECT_EQ(window_list, screen_list->windows);
    EXPECT_EQ(current_window, window_list);
    EXPECT_EQ(current_window->next, nullptr);
    EXPECT_EQ(current_buffer->name, "main");
    EXPECT_EQ(current_window->buffer, current_buffer);
    EXPECT_EQ(current_buffer->window_count, 1);
    EXPECT_EQ(current_window->rows, 22);  // one row for the mode line, one for messages
    // An empty buffer has only its header, linked to itself, so the point rests on the header.
    EXPECT_EQ(current_window->point_line, current_buffer->header);
    EXPECT_EQ(current_buffer->header->next, current_buffer->header);
    EXPECT_EQ(buffer_names(),
              (std::vector<std::string>{"[Buffers]", "[Screens]", "[Undos]", "main"}));
    // Stopping at current_buffer covers the other three buffers because the list is sorted and
    // "main" comes last: '[' is 91 and 'm' is 109.
    for (Buffer* b = buffer_list; b != current_buffer; b = b->next)
        EXPECT_EQ(b->flags, BUF_INVISIBLE);
    for (const KeyBinding* hook : {&cmdhook, &readhook, &writehook, &bufhook, &exbhook, &exithook})
        EXPECT_EQ(hook->command, nop);
    EXPECT_EQ(wraphook.command, wrap_word);
}

TEST(Init, FindBufferKeepsTheListSortedAndNamesUnique) {
    TestEditor ed;
    Buffer* b = find_buffer("b", true, 0);
    find_buffer("a", true, 0);
    find_buffer("c", true, 0);
    find_buffer("B", true, 0);
    // The order is by byte value: 'B' is 66, '[' is 91 and 'a' is 97.
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"B", "[Buffers]", "[Screens]", "[Undos]",
                                                        "a", "b", "c", "main"}));
    // For a name that exists the flags argument has no effect: the same buffer comes back and its
    // flags stay 0.
    EXPECT_EQ(find_buffer("b", true, BUF_INVISIBLE), b);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(find_buffer("nothing", false, 0), nullptr);
    // A new buffer takes the global modes and no marks.
    global_modes = MODE_WRAP | MODE_EXACT;
    Buffer* d = find_buffer("d", true, 0);
    EXPECT_EQ(d->modes, MODE_WRAP | MODE_EXACT);
    EXPECT_EQ(d->point_line, d->header);
    EXPECT_EQ(d->param_count, -1);
    EXPECT_EQ(d->mark_line[0], nullptr);
    // Names are cut to what a buffer name may hold.
    Buffer* long_name = find_buffer(std::string(200, 'z'), true, 0);
    EXPECT_EQ(long_name->name.size(), MAX_NAME);
}

TEST(Init, SecondScreenTakesTheGeometryInForceAndIsNotCurrent) {
    TestEditor ed("", 24, 80);
    // The size is changed after startup to show that create_screen reads it from term and does not
    // copy the first screen.
    term->last_row = 40;
    term->cols = 100;
    Screen* s = create_screen("SECOND", current_buffer);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(screen_list->next, s);
    EXPECT_EQ(screen_list->name, "MAIN");
    EXPECT_EQ(s->last_row, 40);
    EXPECT_EQ(s->cols, 100);
    // last_row counts from 0, so 40 means 41 rows; the mode line and the message line leave 39.
    EXPECT_EQ(s->windows->rows, 39);
    EXPECT_EQ(s->current_window, s->windows);
    // The count covers windows on every screen, not just the current one.
    EXPECT_EQ(current_buffer->window_count, 2);
    // Nothing of the new window has been drawn yet, so its text and its mode line are both marked
    // for redrawing.
    EXPECT_EQ(s->windows->flags, REDRAW_ALL | REDRAW_MODELINE);
}

// One call puts every subsystem back. Each registers its own reset, so none
// can be left off a list; the journal lets go of the buffers before they are
// freed, and the tables that others read are reset before those others.
TEST(Init, OneResetCoversEverySubsystemInOrder) {
    const std::vector<std::string_view> names = state_reset_names();
    const std::set<std::string_view> expected = {
        // text
        "case tables", "columns", "kill ring", "records", "undo", "utf8",
        // syntax
        "buffer language",
        // display
        "display", "first screen", "hint line", "match layers", "message line", "syntax layer",
        "windows",
        // core
        "arguments", "bindings", "clipboard", "command loop", "directory", "input", "prompts",
        // files
        "cipher", "emergency", "file commands", "file io", "journal", "locks", "places", "save",
        "undo history",
        // commands
        "abbrevs", "isearch", "match finder", "mouse", "movement", "paragraphs", "regex search",
        "replace", "search", "tabs", "tags", "words",
        // macro
        "command lines", "debugger", "procedures", "variables",
        // program
        "records freed"};
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size()) << "a reset registered twice";
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "journal");
    EXPECT_EQ(names[1], "records freed");
    auto place = [&names](std::string_view name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    for (std::string_view reader : {"search", "words", "abbrevs"}) {
        EXPECT_LT(place("case tables"), place(reader)) << reader;
        EXPECT_LT(place("bindings"), place(reader)) << reader;
    }
}

}  // namespace
}  // namespace kelva
