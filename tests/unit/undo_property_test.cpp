// Undo must give back the text exactly, as a save would write it, every
// line's ending included: after any sequence of commands, undoing one group
// at a time passes back through the text as it was before each command (or
// run of typing) that started a group, ending with the original.
//
// Random sequences from a table of commands and their argument ranges, on
// small random buffers. KELVA_UNDO_SEED and KELVA_UNDO_RUNS choose another
// seed and more sequences; a failure prints the shortest sequence it shrinks to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/abbrevs.h"
#include "commands/regions.h"
#include "commands/undo_commands.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "files/journal.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/columns.h"
#include "text/keys.h"
#include "text/line_edit.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {
namespace {

// One row: a key, and the range of its argument (no argument when both are 0).
struct CommandRow {
    const char* key;
    int min_arg;
    int max_arg;
};

// Every command that changes text, and the movers that put the point in new
// places between them. Later commands join by adding a row.
const CommandRow command_rows[] = {
    {"a", 0, 0},
    {"SPC", 0, 0},
    {"}", 0, 0},
    {"#", 0, 0},
    {"x", -1, 3},
    {"RET", 0, 3},
    {"LFD", 0, 2},
    {"^O", 0, 2},
    {"^D", -3, 4},
    {"^D", 0, 0},
    {"^H", -3, 4},
    {"^H", 0, 0},
    {"^K", 0, 0},
    {"^K", -2, 3},
    {"^Y", 0, 0},
    {"^Y", 0, 3},
    {"M-Y", 0, 0},
    {"^XY", 1, 2},
    {"^T", 0, 0},
    {"^I", 0, 0},
    {"^I", 0, 3},
    {"^C", 0, 3},
    {"^X^D", -2, 3},
    {"^X^E", -2, 3},
    {"^X^T", -2, 3},
    {"^X^O", 0, 0},
    {"^Q", 0, 0},
    {"^F", -5, 5},
    {"^B", 0, 0},
    {"^N", -2, 3},
    {"^P", 0, 0},
    {"^A", 0, 0},
    {"^E", 0, 0},
    {"M-<", 0, 0},
    {"M->", 0, 0},
    {"ESC SPC", 0, 0},
    {"^X^X", 0, 0},
    {"M-^F", 0, 0},
    {"M-F", -2, 3},
    {"M-B", 0, 0},
    {"M-U", 0, 2},
    {"M-L", 0, 0},
    {"M-C", 0, 2},
    {"M-D", 0, 3},
    {"M-^H", 0, 2},
    {"M-Q", 0, 0},
    {"M-^W", 0, 2},
    {"^W", 0, 0},
    {"M-W", 0, 0},
    {"^X^L", 0, 0},
    {"^X^U", 0, 0},
    {"M-)", 0, 2},
    {"M-(", 0, 2},
    {"M-N", -2, 2},
    {"M-P", 0, 2},
    {"ESC SPC", 0, 0},
    {"SPC", 0, 0},
    {"^Q RET", 0, 2},
    // Narrowing to lines after the first and widening again.
    {"^X<", 0, 0},
    {"^X>", 0, 0},
    {"^X>", 0, 0},
    {"M-< ^N ESC SPC ^N ^N ^X<", 0, 0},
    // Texts of several thousand characters, so that yanks, their undoing and
    // large deletions take the block paths, within a line and across lines.
    {"^U 3000 w ^A ^K ^Y ^Y", 0, 0},
    {"^U 2000 q RET ^U 2500 r M-< ESC SPC M-> ^W ^Y ^Y", 0, 0},
    {"ESC SPC ^U 3 ^N ^U 3000 z M-W ^U 3 ^Y", 0, 0},
    {"^U 3000 x ^U 4 RET ^U 1500 y M-< ^U 5000 ^D", 0, 0},
    {"^U 2500 v RET ^U 2500 u RET ^U 4000 ^H", 0, 0},
    {"^U 2500 k ^U 3 RET ^U 2 ^P ^K ^K ^K ^N ^Y", 0, 0},
    // Replacing, with line ends in the pattern and the replacement; a query
    // replace makes one group per replacement, so these answer once at most.
    {"M-R a ESC X ESC", 0, 0},
    {"M-R SPC ESC RET ESC", 0, 0},
    {"M-R RET ESC ; ESC", 0, 0},
    {"M-R c ESC ^K", 0, 0},
    {"M-R e ESC xy RET z ESC", 0, 2},
    {"M-R } RET ESC { ESC", 0, 0},
    {"^XM MAGIC RET M-R \\(.\\)\\(.\\) ESC \\2\\1 ESC", 0, 0},
    {"^XM MAGIC RET M-R [a-z]*$ ESC <&> ESC", 0, 0},
    {"M-^R a ESC X ESC y ^G", 0, 0},
    {"M-^R SPC ESC RET ESC !", 0, 0},
    {"M-^R RET ESC . ESC n l", 0, 0},
    {"M-^R b ESC ZZ ESC n y .", 0, 0},
    // Command lines, and a procedure on a key: each key is one step of undo.
    {"M-^X insert-string SPC xy RET", 0, 0},
    {"M-^X 2 SPC delete-previous-character RET", 0, 0},
    {"M-^X set SPC $line SPC &cat SPC $line SPC ~t RET", 0, 0},
    {"FN9", 0, 3},
    // Filters: the text through a command, changed in one step.
    {"^X# sort RET", 0, 0},
    {"^X# paste SPC -sd, SPC - RET", 0, 0},
    {"^X# true RET", 0, 0},
    // Files inserted before the point's line (@NAME is a file of the session's
    // own), one of them without an end to its last line, one of lines that
    // end in a carriage return; and with $yankflag on.
    {"^X^I @lines RET", 0, 0},
    {"^X^I @unended RET", 0, 0},
    {"M-> ^X^I @cr RET", 0, 0},
    {"M-^X set SPC $yankflag SPC TRUE RET ^X^I @lines RET", 0, 0},
    // Pastes, with line breaks.
    {"PASTE:pa|st|e", 0, 0},
    {"PASTE:|", 0, 0},
    // Abbreviations expanded as the word ends (named so that no other row
    // types them), one with a character 13 in it.
    {"^XM ABBREV RET q1 SPC", 0, 0},
    {"^XM ABBREV RET n1 .", 0, 0},
    {"M-^X insert-abbrevs RET", 0, 0},
    // Keyboard macros recorded, then played again.
    {"^X( a ^F ^X) ^U 3 ^XE", 0, 0},
    {"^X( ^K ^N ^Y ^X) ^XE", 0, 0},
    {"^X( M-U ^D ^X) ^U 2 ^XE", 0, 0},
    // Tabs as spaces, and tab stops of another width for entabbing and detabbing.
    {"M-^X set SPC $softtab SPC 3 RET ^I", 0, 0},
    {"M-^X set SPC $hardtab SPC 4 RET ^X^E", 0, 0},
    {"M-^X set SPC $hardtab SPC 3 RET ^X^D", 0, 0},
    // Overwriting, and a line's text set.
    {"M-^X overwrite-string SPC ab~rc RET", 0, 0},
    {"M-^X set SPC $line SPC pq RET", 0, 0},
};

// The files that the rows name with @NAME, made once.
const TempDir& inserted_files() {
    static const TempDir dir;
    static const bool written = [] {
        dir.write("lines", "one\ntwo\n\nfour\n");
        dir.write("unended", "x\ty\nlast");
        dir.write("cr", "c1\rc2\r");
        return true;
    }();
    (void)written;
    return dir;
}

// The keys with every @NAME made the path of that file.
std::string with_file_names(std::string keys) {
    for (const char* name : {"lines", "unended", "cr"}) {
        std::string token = std::string("@") + name;
        for (std::size_t at; (at = keys.find(token)) != std::string::npos;)
            keys.replace(at, token.size(), inserted_files().file(name));
    }
    return keys;
}

// Typing and quoting characters of several bytes, for the runs with the UTF-8 mode on.
const CommandRow utf8_rows[] = {
    {"\xC3\xAF", 0, 3},   {"\xE6\x97\xA5", -1, 2}, {"\xF0\x9F\x99\x82", 0, 0},
    {"e \xCC\x81", 0, 0}, {"^Q \xC3\xA9", 0, 2},   {"\xC4\xB1", 0, 0},
    {"^D", -3, 4},        {"^H", -3, 4},           {"^T", 0, 0},
    {"M-U", 0, 2},        {"M-L", 0, 2},           {"M-C", 0, 2},
    {"^X^U", 0, 0},       {"^X^L", 0, 0},          {"^F", -5, 5},
};

// The procedure behind FN9.
const char* const procedure_lines[] = {
    "insert-string ab",
    "backward-character",
    "!force delete-previous-character",
    "!if &equal $curchar 98",
    "newline",
    "!endif",
    "set $curchar 67",
};

void add_procedure_key() {
    Buffer* b = find_buffer("[edits]", true, BUF_INVISIBLE);
    for (const char* line : procedure_lines) append_line(b, line);
    bind_key(text_to_key("FN9"), BIND_PROCEDURE, nullptr, b);
}

const char* const line_pool[] = {"",          "\t",      "abc def",      "x y  z\t",
                                 "{",         "}",       "  if (a) {",   "#x",
                                 "(a [b] c)", "\t\tend", "        eight"};

// Lines of 2-, 3- and 4-byte characters, combining marks, emoji joined by a
// zero-width joiner, letters whose other case has another length, and bytes
// that are not valid UTF-8.
const char* const utf8_line_pool[] = {
    "",
    "na\xC3\xAFve caf\xC3\xA9",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E x",
    "cafe\xCC\x81 \xF0\x9F\x99\x82!",
    "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9z",
    "\xC4\xB1\xC4\xB0 \xE2\x84\xAA \xC5\xBF",
    "\t\xCE\xB1\xCE\xB2 {\xC3\x9F}",
    "bad \xC3 \xFF\xE6\x97 end",
};

struct Step {
    std::string keys;  // the script for this command, argument included
};

// What is typed between commands: characters and line breaks, in runs that
// undo takes back as one.
const char* const typed_keys[] = {"t", "y", "SPC", "RET", "\xC3\xA9", "}"};

Step random_typing(std::mt19937& rng) {
    std::string keys;
    int count = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
        if (i > 0) keys += ' ';
        keys += typed_keys[rng() % (sizeof typed_keys / sizeof *typed_keys)];
    }
    return {keys};
}

template <std::size_t N>
std::string random_text(std::mt19937& rng, const char* const (&pool)[N]) {
    std::string text;
    int lines = static_cast<int>(rng() % 6);
    for (int i = 0; i < lines; ++i) {
        if (rng() % 8 == 0)
            text += std::string(60 + rng() % 60, 'w');
        else
            text += pool[rng() % N];
        text += '\n';
    }
    return text;
}

std::string random_text(std::mt19937& rng) { return random_text(rng, line_pool); }

// Undos and redos mixed in among the commands: one or two at a time.
const char* const undo_redo_keys[] = {"^_", "^U 2 ^_", "M-_", "^U 2 M-_", "^_ ^_ M-_"};

std::vector<Step> random_steps(std::mt19937& rng, bool utf8 = false, bool undo_redo = false) {
    constexpr std::size_t plain = sizeof command_rows / sizeof *command_rows;
    constexpr std::size_t extra = sizeof utf8_rows / sizeof *utf8_rows;
    std::vector<Step> steps;
    int count = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < count; ++i) {
        std::size_t pick = rng() % (utf8 ? plain + extra : plain);
        const CommandRow& row = pick < plain ? command_rows[pick] : utf8_rows[pick - plain];
        std::string keys;
        if (row.min_arg != row.max_arg) {
            int arg = row.min_arg + static_cast<int>(rng() % (row.max_arg - row.min_arg + 1));
            keys = "^U " +
                   (arg < 0 ? std::string("- ") + std::to_string(-arg) : std::to_string(arg)) + " ";
        }
        keys += row.key;
        if (std::string(row.key) == "^Q") keys += " q";
        steps.push_back({keys});
        if (rng() % 3 == 0) steps.push_back(random_typing(rng));
        if (undo_redo && rng() % 2 == 0)
            steps.push_back(
                {undo_redo_keys[rng() % (sizeof undo_redo_keys / sizeof *undo_redo_keys)]});
    }
    return steps;
}

struct Start {
    std::string text;
    // How the lines end, one LineEnd each (LF where there are fewer): what
    // the file the text was read from held.
    std::vector<std::uint8_t> ends;
    int point_line;
    int point_offset;
    std::uint32_t modes;
    bool second_window;
    bool utf8;  // the UTF-8 mode on: the text must also stay valid where it was
    // Undos and redos among the steps: the groups' texts are not followed
    // then, but every undo must be taken back exactly by a redo.
    bool undo_redo = false;
};

// Line endings for a text's lines: mostly LF, some CR LF, and often no
// ending after the last line.
std::vector<std::uint8_t> random_ends(std::mt19937& rng, const std::string& text) {
    std::vector<std::uint8_t> ends;
    for (char c : text)
        if (c == '\n') ends.push_back(rng() % 5 == 0 ? END_CRLF : END_LF);
    if (!ends.empty() && rng() % 2 == 0) ends.back() = END_NONE;
    return ends;
}

// Gives the current buffer's lines the endings, as reading the file would.
void apply_ends(const std::vector<std::uint8_t>& ends) {
    Buffer* b = current_buffer;
    std::size_t i = 0;
    for (TextLine* lp = b->first_line(); lp != b->header && i < ends.size(); lp = lp->next)
        end_of(lp) = ends[i++];
    if (!ends.empty() && ends.front() != END_NONE) b->line_end = ends.front();
}

// A second window on the same buffer, with its own point, so that every
// change also has to keep another window's positions right.
void add_second_window() {
    Window* w = memory_new<Window>(*current_window);
    w->next = nullptr;
    current_window->next = w;
    ++current_buffer->window_count;
    w->point_line = current_buffer->last_line();
    w->point_offset = 0;
}

// The whole text of the buffer as a save would write it, every line's ending
// included, and the lines cut off by narrowing too, so that narrowing and
// widening change nothing in it.
std::string full_text(const Buffer* b) {
    std::string out;
    auto add = [&out](const TextLine* lp) {
        out.append(lp->text(), static_cast<std::size_t>(lp->used));
        out += line_end_bytes(lp->end);
    };
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next) add(lp);
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) add(lp);
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next) add(lp);
    return out;
}

// Undoes up to count groups, then redoes as many: each redo must give back
// the text from before the undo it answers, the point where the change was.
std::string check_redo_inverts(TestEditor& ed, int count) {
    std::vector<std::string> texts{full_text(current_buffer)};
    const std::int32_t redos_before = current_buffer->redo_count;
    for (int i = 0; i < count && current_buffer->undo_top != nullptr; ++i) {
        const std::int32_t redos = current_buffer->redo_count;
        ed.keys("^_");
        // A group that changed no text (the point moved) leaves nothing to redo.
        if (current_buffer->redo_count != redos)
            texts.push_back(full_text(current_buffer));
        else if (full_text(current_buffer) != texts.back())
            return "an undo changed the text but left nothing to redo";
    }
    for (std::size_t i = texts.size() - 1; i > 0; --i) {
        if (current_buffer->redo_top == nullptr) return "redo has nothing to put back";
        ed.keys("M-_");
        std::string got = full_text(current_buffer);
        if (got != texts[i - 1])
            return "after a redo the text is " + testing::PrintToString(got) + ", expected " +
                   testing::PrintToString(texts[i - 1]);
    }
    if (current_buffer->redo_count != redos_before)
        return "redo is not left with what it had before the undos";
    return "";
}

// What the command hook saw: the text at the start of each pass of the
// command loop, and the text before each group of the undo stack.
struct Watch {
    std::string before;
    const UndoRecord* top = nullptr;
    std::map<const UndoRecord*, std::string> before_group;
    std::set<const UndoRecord*> within_pass;  // boundaries whose text before is not known
    // The text that undoing everything must give back: the original, or the
    // text when a command gave the history up (narrowing does).
    std::string base;
    // With the UTF-8 mode on and a valid text to start with: the first text
    // seen that was not valid.
    bool check_valid = false;
    std::string invalid;
};
Watch* watch = nullptr;

// Run by the command loop before each key: every boundary pushed since the
// last pass started a group whose text before was the text then.
int note_groups(int, int) {
    // The history was given up (an undo that took everything leaves it to redo).
    if (current_buffer->undo_top == nullptr && current_buffer->redo_top == nullptr &&
        watch->top != nullptr) {
        watch->before_group.clear();
        watch->within_pass.clear();
        watch->base = watch->before;
    }
    // A key that makes undo steps of its own (an abbreviation expanded as a
    // word ends) pushes boundaries in the middle of a pass: only one pushed
    // before anything else in the pass had the text of the pass's start
    // before it.
    for (const UndoRecord* r = current_buffer->undo_top; r != nullptr && r != watch->top;
         r = r->next)
        if (r->type == UNDO_CMND) {
            if (r->next == watch->top)
                watch->before_group[r] = watch->before;
            else
                watch->within_pass.insert(r);
        }
    watch->top = current_buffer->undo_top;
    watch->before = full_text(current_buffer);
    if (watch->check_valid && watch->invalid.empty() && !is_valid_utf8(watch->before))
        watch->invalid = watch->before;
    return TRUE;
}

// Runs the steps as one script; returns an empty string when undo gave back
// every text, or what went wrong.
std::string check(const Start& setup, const std::vector<Step>& steps) {
    TestEditor ed(setup.text);
    apply_ends(setup.ends);
    set_utf8_mode(setup.utf8);
    current_buffer->modes = setup.modes;
    if (setup.modes & MODE_WRAP) fillcol = 6;
    if (setup.second_window) add_second_window();
    add_procedure_key();
    add_abbreviation("q1", "alpha beta");
    add_abbreviation("n1", "one\rtwo");
    Window* w = current_window;
    for (int i = 0; i < setup.point_line && w->point_line != current_buffer->header; ++i)
        w->point_line = w->point_line->next;
    w->point_offset = std::min<std::int32_t>(setup.point_offset, w->point_line->used);
    if (setup.utf8) {
        // Every position is on a character boundary.
        std::int32_t start = 0;
        for (std::int32_t next;
             (next = next_char_offset(w->point_line, start)) <= w->point_offset && next > start;)
            start = next;
        w->point_offset = start;
    }

    Watch seen;
    seen.base = full_text(current_buffer);
    seen.check_valid = setup.utf8 && is_valid_utf8(seen.base);
    watch = &seen;
    cmdhook = KeyBinding{0, BIND_COMMAND, note_groups, nullptr};
    // The journal of the session, in a directory of its own.
    TempDir state;
    ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    journal_install();
    // Half the sessions have every block written from the lines later, as a
    // large one is.
    if (setup.text.size() % 2 == 0) journal_set_later_block_size(1);
    // A third have every record carry at most a few characters.
    if (setup.text.size() % 3 == 0) journal_set_text_chunk(5);
    std::string script;
    for (const Step& step : steps) script += with_file_names(step.keys) + " ";
    ed.keys(script);
    if (ed.exited()) return "the editor left";
    if (seen.check_valid && seen.invalid.empty() && !is_valid_utf8(full_text(current_buffer)))
        seen.invalid = full_text(current_buffer);
    if (!seen.invalid.empty())
        return "the text became invalid UTF-8: " + testing::PrintToString(seen.invalid);
    cmdhook = KeyBinding{};
    if (setup.undo_redo) {
        if (std::string failure = check_redo_inverts(ed, 4); !failure.empty()) return failure;
        // After undos, a new change leaves nothing to redo.
        ed.keys("^_ ^_ x");
        const std::string changed = full_text(current_buffer);
        ed.keys("M-_");
        if (full_text(current_buffer) != changed)
            return "a redo after a new change changed the text to " +
                   testing::PrintToString(full_text(current_buffer));
    }
    journal_flush(false);
    std::string journal_bytes = state.read_path(journal_path_of(current_buffer));
    std::string after_keys = full_text(current_buffer);
    // Undo stops at the records made before a narrowing until the buffer is
    // widened: widen first (widening changes no text).
    if (current_buffer->flags & BUF_NARROWED) widen_from_region(FALSE, 1);
    auto& before_group = seen.before_group;
    int guard = 0;
    while (current_buffer->undo_top != nullptr) {
        // One undo takes back the group down to the next boundary.
        const UndoRecord* r = current_buffer->undo_top;
        if (r->type == UNDO_CMND) r = r->next;
        while (r != nullptr && r->type != UNDO_CMND) r = r->next;
        std::string expected = r != nullptr ? before_group[r] : seen.base;
        bool known = !setup.undo_redo && (r == nullptr || seen.within_pass.count(r) == 0);
        ed.keys("^_");
        std::string got = full_text(current_buffer);
        if (known && got != expected)
            return "after an undo the text is " + testing::PrintToString(got) + ", expected " +
                   testing::PrintToString(expected);
        if (++guard > 1000) return "undo does not empty the stack";
    }
    if (full_text(current_buffer) != seen.base) return "the original text did not come back";
    // Replayed onto the text it started from, the journal gives the text the
    // commands made.
    if (!journal_bytes.empty()) {
        JournalContents contents = decode_journal(journal_bytes);
        if (contents.end != JournalEnd::COMPLETE) return "the journal does not read back whole";
        TestEditor again(setup.text);
        apply_ends(setup.ends);
        if (replay_journal(contents.records) != contents.records.size())
            return "a journal record does not fit the text";
        if (full_text(current_buffer) != after_keys)
            return "the journal replays to " + testing::PrintToString(full_text(current_buffer)) +
                   ", expected " + testing::PrintToString(after_keys);
    } else if (after_keys != seen.base) {
        return "the text changed but nothing was journalled";
    }
    return "";
}

std::string describe(const Start& setup, const std::vector<Step>& steps) {
    std::ostringstream out;
    out << "text " << testing::PrintToString(setup.text) << ", endings";
    for (std::uint8_t e : setup.ends) out << " " << int{e};
    out << ", point " << setup.point_line << "/" << setup.point_offset << ", modes " << setup.modes
        << (setup.second_window ? ", second window" : "") << (setup.utf8 ? ", UTF-8" : "")
        << (setup.undo_redo ? ", undos and redos" : "") << ", keys:";
    for (const Step& s : steps) out << " [" << s.keys << "]";
    return out.str();
}

// The shortest sequence that still fails, found by dropping one step at a time.
std::vector<Step> shrink(const Start& setup, std::vector<Step> steps) {
    bool smaller = true;
    while (smaller) {
        smaller = false;
        for (std::size_t i = 0; i < steps.size() && steps.size() > 1; ++i) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<long>(i));
            if (!check(setup, fewer).empty()) {
                steps = fewer;
                smaller = true;
                break;
            }
        }
    }
    return steps;
}

unsigned long env_number(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoul(v, nullptr, 10) : fallback;
}

TEST(UndoProperty, EveryGroupUndoesExactly) {
    unsigned long seed = env_number("KELVA_UNDO_SEED", 20261222);
    unsigned long runs = env_number("KELVA_UNDO_RUNS", 3000);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    const std::uint32_t mode_choices[] = {0, 0, MODE_WRAP, MODE_OVER, MODE_REP, MODE_CMODE};
    for (unsigned long run = 0; run < runs; ++run) {
        std::string text = random_text(rng);
        Start setup{text,
                    random_ends(rng, text),
                    static_cast<int>(rng() % 7),
                    static_cast<int>(rng() % 12),
                    mode_choices[rng() % 6],
                    rng() % 4 == 0,
                    false};
        std::vector<Step> steps = random_steps(rng);
        std::string failure = check(setup, steps);
        if (!failure.empty()) {
            std::vector<Step> shortest = shrink(setup, steps);
            FAIL() << "seed " << seed << ", run " << run << ": " << check(setup, shortest) << "\n  "
                   << describe(setup, shortest);
        }
    }
}

TEST(UndoProperty, NonAsciiTextUndoesExactlyAndStaysValid) {
    unsigned long seed = env_number("KELVA_UNDO_SEED", 20261224);
    unsigned long runs = env_number("KELVA_UNDO_RUNS", 2000);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    const std::uint32_t mode_choices[] = {0, 0, MODE_WRAP, MODE_OVER, MODE_REP, MODE_CMODE};
    for (unsigned long run = 0; run < runs; ++run) {
        std::string text = random_text(rng, utf8_line_pool);
        Start setup{text,
                    random_ends(rng, text),
                    static_cast<int>(rng() % 7),
                    static_cast<int>(rng() % 12),
                    mode_choices[rng() % 6],
                    rng() % 4 == 0,
                    true};
        std::vector<Step> steps = random_steps(rng, true);
        std::string failure = check(setup, steps);
        if (!failure.empty()) {
            std::vector<Step> shortest = shrink(setup, steps);
            FAIL() << "seed " << seed << ", run " << run << ": " << check(setup, shortest) << "\n  "
                   << describe(setup, shortest);
        }
    }
}

// Undos and redos mixed in among the commands: the text as saved and the
// journal still follow every change, each redo takes back its undo exactly,
// and undoing everything still gives back the original.
TEST(UndoProperty, RedoTakesBackEveryUndoExactly) {
    unsigned long seed = env_number("KELVA_UNDO_SEED", 20270103);
    unsigned long runs = env_number("KELVA_UNDO_RUNS", 800);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    const std::uint32_t mode_choices[] = {0, 0, MODE_WRAP, MODE_OVER, MODE_REP, MODE_CMODE};
    for (unsigned long run = 0; run < runs; ++run) {
        // Every other run in the UTF-8 mode, on text of several-byte characters.
        const bool utf8 = run % 2 == 1;
        std::string text = utf8 ? random_text(rng, utf8_line_pool) : random_text(rng);
        Start setup{text,
                    random_ends(rng, text),
                    static_cast<int>(rng() % 7),
                    static_cast<int>(rng() % 12),
                    mode_choices[rng() % 6],
                    rng() % 4 == 0,
                    utf8,
                    true};
        std::vector<Step> steps = random_steps(rng, utf8, true);
        std::string failure = check(setup, steps);
        if (!failure.empty()) {
            std::vector<Step> shortest = shrink(setup, steps);
            FAIL() << "seed " << seed << ", run " << run << ": " << check(setup, shortest) << "\n  "
                   << describe(setup, shortest);
        }
    }
}

}  // namespace
}  // namespace kelva
