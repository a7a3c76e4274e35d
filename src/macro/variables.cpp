// The environment variables are one table of rows (name, kind, reading rule,
// setting rule) in byte order of name, so that the lookup, the listing and
// completion read the same rows. Most rows are built from a few templates over
// the editor setting they mirror; a setting's bounds and side effects are
// spelled out in its row. Variables that mirror a command set themselves
// through that command, found by name, so that they follow the command
// wherever it is defined.
//
// User variables live in scopes: the global one, made at start-up, and one per
// running procedure, innermost first. Entries fill from the front and are
// never freed while their scope lives, so a search stops at the first free one.
#include "macro/variables.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "commands/abbrevs.h"
#include "commands/editing.h"
#include "commands/modes.h"
#include "commands/mouse_commands.h"
#include "commands/movement.h"
#include "commands/paragraphs.h"
#include "commands/regions.h"
#include "commands/replace.h"
#include "commands/search.h"
#include "commands/words.h"
#include "core/arguments.h"
#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/clipboard.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/decorations.h"
#include "display/display.h"
#include "display/first_screen.h"
#include "display/hint_line.h"
#include "display/match_layers.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/places.h"
#include "files/save.h"
#include "files/undo_history.h"
#include "macro/command_lines.h"
#include "macro/values.h"
#include "syntax/buffer_language.h"
#include "syntax/scheme.h"
#include "terminal/key_sequences.h"
#include "terminal/termcap_terminal.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/char_edit.h"
#include "text/chars.h"
#include "text/clock.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

bool debug = false;
std::string rval;
int random_seed = 1;
VariableScope* innermost_scope = nullptr;
std::uint64_t user_variable_layout = 0;

namespace {

constexpr std::size_t MAX_PALETTE = 48;
constexpr KeyCode KEY_RETURN = KEY_CTRL | 'M';
// The bits of a buffer's flags that setting $cbflags may change; the others keep their value.
constexpr std::uint8_t CHANGEABLE_BUFFER_FLAGS = BUF_INVISIBLE | BUF_CHANGED;
// Stored in hilight in place of a value above NMARKS.
constexpr int NO_HILIGHT = 255;

VariableScope global_scope;

// Settings that only the macro language keeps: nothing else reads them yet.
bool flicker = true;
bool hscrlbar = true;
bool vscrlbar = true;
int mmove = 1;
std::string deskcolor = "BLACK";
std::string palette;
std::string sres;
// The command flags saved by reading $target, given back by setting it.
std::uint32_t target_flags = 0;

// Marks the windows and draws nothing itself, so a setter can call it cheaply however many
// settings change before the next update.
void redraw_every_window() {
    for_each_window([](Window* w) { w->flags |= REDRAW_ALL | REDRAW_MODELINE; });
}

void redraw_whole_screen() {
    full_redraw = true;
    redraw_every_window();
}

void redraw_buffer_windows(const Buffer* b) {
    for_each_window([b](Window* w) {
        if (w->buffer == b) w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    });
}

void redraw_current_mode_line() {
    if (current_window != nullptr) current_window->flags |= REDRAW_MODELINE;
}

// A setting whose command is not part of the editor.
int not_available(const char* name) {
    message("[$%s is not available yet]", name);
    return FALSE;
}

// Runs the command that a variable mirrors, with n as its argument.
int run_mirrored_command(const char* name, int n) {
    // The command is looked up anew on each call, so no function pointer is held. TRUE as the
    // first argument tells the command that n was really given, which matters when n is 0 or 1.
    CommandFunction fn = find_command(name);
    if (fn == nullptr) return not_available(name);
    return fn(TRUE, n);
}

// Rows built from templates over the setting they read and set.
template <bool* V>
std::string get_bool() {
    return std::string(from_bool(*V));
}
template <bool* V>
int set_bool(std::string_view value) {
    *V = to_bool(value);
    return TRUE;
}
// After runs once the new value is stored, so a redraw it asks for already goes by the new
// setting. It runs even when the value did not change.
template <bool* V, void (*After)()>
int set_bool_then(std::string_view value) {
    *V = to_bool(value);
    After();
    return TRUE;
}
template <int* V>
std::string get_int() {
    return from_int(*V);
}
template <int* V>
int set_int(std::string_view value) {
    *V = to_int(value);
    return TRUE;
}
// Out-of-range values are pulled to the nearest bound and not refused: with the bounds 0 and 2 of
// $mmove, 5 is stored as 2 and -1 as 0, and both report TRUE.
template <int* V, int Low, int High>
int set_clamped(std::string_view value) {
    *V = std::clamp(to_int(value), Low, High);
    return TRUE;
}
template <int* V, void (*After)()>
int set_int_then(std::string_view value) {
    *V = to_int(value);
    After();
    return TRUE;
}
template <std::string* V>
std::string get_text() {
    return *V;
}
// A text longer than Max is cut without an error. The cut counts bytes, not characters.
template <std::string* V, std::size_t Max>
int set_text(std::string_view value) {
    V->assign(value.substr(0, Max));
    return TRUE;
}
template <KeyBinding* H>
std::string get_hook() {
    return binding_name(*H);
}
// The status comes from set_binding_by_name, so unlike the other template setters this one can
// pass a failure on to the command that assigned the variable.
template <KeyBinding* H>
int set_hook(std::string_view value) {
    return set_binding_by_name(*H, value);
}
template <KeyCode* K>
std::string get_key() {
    return key_to_text(*K);
}
template <KeyCode* K>
int set_key(std::string_view value) {
    *K = text_to_key(value);
    return TRUE;
}

// Narrows to int before the conversion, for settings held in unsigned or wider types; a value has
// to fit in an int to be shown as it is.
std::string text_of_int(long long value) { return from_int(static_cast<int>(value)); }

// Rows whose rules are their own.

int set_cbflags(std::string_view value) {
    // Bits outside the changeable mask are dropped from the value here, and the next statement
    // keeps the buffer's own setting of them, so a macro cannot alter the internal flags by
    // writing back a number.
    auto bits = static_cast<std::uint8_t>(to_int(value)) & CHANGEABLE_BUFFER_FLAGS;
    current_buffer->flags =
        static_cast<std::uint8_t>((current_buffer->flags & ~CHANGEABLE_BUFFER_FLAGS) | bits);
    redraw_mode_lines();
    return TRUE;
}

// A name that another buffer holds is refused: two buffers of one name would
// leave the second out of every search by name.
int set_cbufname(std::string_view value) {
    // The cut comes before the search, so that the name compared with the other buffers is the one
    // that would be stored. Cutting later could let two long names with the same beginning end up
    // equal.
    value = value.substr(0, MAX_NAME);
    Buffer* holder = find_buffer(value, false, 0);
    // Giving the current buffer the name it already has finds that same buffer and is allowed.
    if (holder != nullptr && holder != current_buffer) {
        message("[Buffer name in use]");
        return FALSE;
    }
    rename_buffer(current_buffer, value);
    redraw_current_mode_line();
    return TRUE;
}

int set_cfname(std::string_view value) {
    value = value.substr(0, MAX_FILE_NAME);
    if (refuse_file_of_another(current_buffer, value)) return FALSE;
    current_buffer->file_name = value;
    detect_buffer_language(current_buffer);
    redraw_buffer_windows(current_buffer);
    return TRUE;
}

std::string get_clanguage() {
    const std::string& id = buffer_language(current_buffer);
    return id.empty() ? std::string("none") : id;
}

int set_clanguage(std::string_view value) {
    if (!set_buffer_language(current_buffer, value.substr(0, MAX_VALUE))) {
        message("[No such language]");
        return FALSE;
    }
    redraw_buffer_windows(current_buffer);
    return TRUE;
}

int set_scheme(std::string_view value) {
    std::optional<Scheme> scheme =
        Scheme::load(editor_languages().directories(), value.substr(0, MAX_VALUE));
    if (!scheme) {
        message("[No such scheme]");
        return FALSE;
    }
    syntax_scheme = scheme->id();
    redraw_whole_screen();
    return TRUE;
}

int set_cmode(std::string_view value) {
    current_buffer->modes = static_cast<std::uint32_t>(to_int(value)) & ((1u << NUM_MODES) - 1);
    if (current_buffer->has_mode(MODE_CRYPT)) journal_buffer_enciphered(current_buffer);
    redraw_current_mode_line();
    return TRUE;
}

std::string get_curchar() {
    const TextLine* line = current_window->point_line;
    // The buffer's header line holds no text, and an offset at the line's end has no character
    // under it; both read as a line break. The test has to precede char_at, which would otherwise
    // read past the text.
    if (line == current_buffer->header || current_window->point_offset >= line->used)
        return from_int(LINE_BREAK);
    return from_int(character_code(char_at(line, current_window->point_offset)));
}

// Replaces the character at point by deleting it, inserting the new one and stepping back over it,
// so that point ends on the replacement. A failing step ends the work and gives its status.
int set_curchar(std::string_view value) {
    const std::string ch = character_of_code(to_int(value));
    // On the header line, at the end of the buffer, there is nothing to delete, so the character
    // is just inserted.
    if (current_window->point_line != current_buffer->header) {
        int status = delete_chars(static_cast<std::int32_t>(char_span(1)), false);
        if (status != TRUE) return status;
    }
    // A carriage return stands for a line break and has to split the line; inserted as a string it
    // would become an ordinary character in the text.
    int status = ch == "\r" ? insert_newline() : insert_string(ch);
    if (status != TRUE) return status;
    return backward_character(FALSE, 1);
}

int set_cwline(std::string_view value) {
    // The row as the redisplay will show it, which a macro has not run yet.
    frame_window(current_window);
    // Rows of wrapped lines are moved over one by one.
    if (wrapping()) {
        const int delta = to_int(value) - window_point_row();
        return delta == 0 ? TRUE : run_mirrored_command("next-row", delta);
    }
    long long row =
        static_cast<long long>(line_number(current_buffer, current_window->point_line)) -
        line_number(current_buffer, current_window->top_line) + 1;
    long long delta = std::clamp<long long>(to_int(value) - row, -INT_MAX, INT_MAX);
    return next_line(TRUE, static_cast<int>(delta));
}

// The name is compared in upper case, so "blue" and "BLUE" are the same. A name that COLOR_NAMES
// does not hold leaves the color as it was and still reports TRUE, so the macro runs on.
int set_deskcolor(std::string_view value) {
    std::string name(value.substr(0, MAX_VALUE));
    for (char& c : name) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
    if (std::find(COLOR_NAMES.begin(), COLOR_NAMES.end(), name) == COLOR_NAMES.end()) return TRUE;
    deskcolor = name;
    redraw_whole_screen();
    return TRUE;
}

int set_fcol(std::string_view value) {
    current_window->first_column = std::max(0, to_int(value));
    current_window->flags |= REDRAW_ALL | REDRAW_MODELINE;
    return TRUE;
}

int set_hardtab(std::string_view value) {
    int width = to_int(value);
    // A negative width is ignored with TRUE, leaving the old one in force; zero is accepted and
    // stored.
    if (width < 0) return TRUE;
    hardtab = width;
    redraw_every_window();
    return TRUE;
}

int set_hilight(std::string_view value) {
    hilight = to_int(value);
    // NMARKS itself is still kept; the first value replaced is the one above it.
    if (hilight > NMARKS) hilight = NO_HILIGHT;
    redraw_every_window();
    return TRUE;
}

int set_hjump(std::string_view value) {
    int widest = (term != nullptr ? term->cols : 80) - 1;
    // The lower bound is applied last so that it wins on a very narrow screen. With 80 columns the
    // widest jump is 79: 200 becomes 79 and 0 becomes 1. With one column the upper bound is 0, and
    // the result is still 1.
    hjump = std::max(1, std::min(to_int(value), widest));
    return TRUE;
}

int set_lastmesg(std::string_view value) {
    last_message.assign(value.substr(0, MAX_MESSAGE));
    return TRUE;
}

int set_line(std::string_view value) { return replace_current_line(value); }

std::string get_lwidth() {
    const TextLine* line = current_window->point_line;
    // The header line belongs to the buffer's structure and not its text, so its length is given
    // as 0.
    return from_int(line == current_buffer->header ? 0 : line->used);
}

int set_palette_text(std::string_view value) {
    // The text is stored first and the stored copy passed on, so that the terminal gets the same
    // shortened palette that $palette reads back.
    palette.assign(value.substr(0, MAX_PALETTE));
    set_palette(palette);
    return TRUE;
}

std::string get_ram() {
    struct mallinfo2 info = mallinfo2();
    // Memory in use as the allocator sees it, in units of 1024 bytes: the allocated blocks of the
    // heap plus the blocks that were mapped on their own, which the first figure leaves out.
    return text_of_int(static_cast<long long>((info.uordblks + info.hblkhd) / 1024));
}

int set_scrname(std::string_view value) {
    Screen* screen = find_screen(value);
    // The head of screen_list is the current screen, so choosing it changes nothing. An unknown
    // name is passed over with TRUE as well, and no screen is made for it.
    if (screen == nullptr || screen == screen_list) return TRUE;
    return select_screen(screen, true);
}

int set_seed(std::string_view value) {
    int seed = to_int(value);
    // The sign is dropped, so -5 and 5 start the same sequence. INT_MIN is caught first because
    // its absolute value does not fit in an int and std::abs would be undefined for it.
    random_seed = seed == INT_MIN ? INT_MAX : std::abs(seed);
    return TRUE;
}

int set_sres(std::string_view value) {
    // The text is kept when the terminal accepted the resolution, so $sres does not claim one that
    // was refused. Without a terminal the assignment fails.
    int status = term != nullptr ? term->resolution(to_int(value)) : FALSE;
    if (status == TRUE) sres.assign(value.substr(0, MAX_VALUE));
    return status;
}

int set_status(std::string_view value) {
    // Reduces the value to TRUE or FALSE, so a macro cannot store another status such as ABORT
    // here.
    command_status = to_bool(value) ? TRUE : FALSE;
    return TRUE;
}

// Reading has a side effect: the flags of the last command are saved along with the goal column. A
// macro reads $target before it moves and sets it afterwards, and set_target then gives the flags
// back, so that a following vertical move can still aim at the old column.
std::string get_target() {
    target_flags = last_command_flags;
    return from_int(goal_column);
}

int set_target(std::string_view value) {
    goal_column = to_int(value);
    this_command_flags = target_flags;
    return TRUE;
}

std::string get_time() { return time_text(); }

int set_tpause(std::string_view value) {
    // The range is limited to 0 through 32767 before the cast, since a larger number would not
    // survive in 16 bits. Without a terminal the value is dropped, and $tpause reads as 0.
    if (term != nullptr)
        term->pause = static_cast<std::int16_t>(std::clamp(to_int(value), 0, 32767));
    return TRUE;
}

int set_undoflag(std::string_view value) {
    bool on = to_bool(value);
    // The records are thrown away on a real change alone; setting the flag to what it already is
    // keeps them. Records from before a gap in the recording would no longer fit the text they are
    // applied to.
    if (on != undoflag) undo_discard_all();
    undoflag = on;
    return TRUE;
}

// A read-only row of a constant text.
#define FIXED_TEXT(variable, text)                                     \
    {                                                                  \
#variable, VAR_TEXT, [] { return std::string(text); }, nullptr \
    }

}  // namespace

constexpr std::array<EnvVariable, NUM_ENV_VARIABLES> env_variables_table = {{
    {"abbell", VAR_BOOL, get_bool<&abbell>, set_bool<&abbell>},
    {"abcap", VAR_BOOL, get_bool<&abcap>, set_bool<&abcap>},
    {"abquick", VAR_BOOL, get_bool<&abquick>, set_bool<&abquick>},
    {"acount", VAR_INT, get_int<&acount>, set_int<&acount>},
    {"allmatches", VAR_BOOL, get_bool<&allmatches>, set_bool_then<&allmatches, redraw_all_windows>},
    {"asave", VAR_INT, get_int<&asave>, set_int<&asave>},
    {"blinenums", VAR_INT, [] { return from_int(current_buffer->line_numbers); },
     [](std::string_view v) {
         current_buffer->line_numbers = static_cast<std::int8_t>(std::clamp(to_int(v), -1, 1));
         decorations_changed();
         return TRUE;
     }},
    {"bufhook", VAR_HOOK, get_hook<&bufhook>, set_hook<&bufhook>},
    {"cbflags", VAR_INT, [] { return from_int(current_buffer->flags); }, set_cbflags},
    {"cbufname", VAR_TEXT, [] { return current_buffer->name.str(); }, set_cbufname},
    {"cfname", VAR_TEXT, [] { return current_buffer->file_name.str(); }, set_cfname},
    {"clanguage", VAR_TEXT, get_clanguage, set_clanguage},
    {"clipflag", VAR_BOOL, get_bool<&clipflag>, set_bool<&clipflag>},
    {"cmdhook", VAR_HOOK, get_hook<&cmdhook>, set_hook<&cmdhook>},
    {"cmode", VAR_INT, [] { return text_of_int(current_buffer->modes); }, set_cmode},
    {"curchar", VAR_INT, get_curchar, set_curchar},
    {"curcol", VAR_INT, [] { return from_int(current_column()); },
     [](std::string_view v) { return move_to_column(to_int(v)); }},
    {"curline", VAR_INT,
     [] { return from_int(line_number(current_buffer, current_window->point_line)); },
     [](std::string_view v) { return goto_line(TRUE, to_int(v)); }},
    {"curwidth", VAR_INT, [] { return from_int(term != nullptr ? term->cols : 0); },
     [](std::string_view v) { return run_mirrored_command("change-screen-width", to_int(v)); }},
    {"curwind", VAR_INT, [] { return from_int(window_number()); },
     [](std::string_view v) { return run_mirrored_command("next-window", to_int(v)); }},
    {"cwline", VAR_INT, [] { return from_int(window_point_row()); }, set_cwline},
    {"debug", VAR_BOOL, get_bool<&debug>, set_bool<&debug>},
    {"deskcolor", VAR_TEXT, get_text<&deskcolor>, set_deskcolor},
    {"diagflag", VAR_BOOL, get_bool<&diagflag>, set_bool<&diagflag>},
    {"discmd", VAR_BOOL, get_bool<&discmd>, set_bool<&discmd>},
    {"disinp", VAR_BOOL, get_bool<&disinp>, set_bool<&disinp>},
    {"disphigh", VAR_BOOL, get_bool<&disphigh>, set_bool_then<&disphigh, redraw_every_window>},
    {"dispundo", VAR_BOOL, get_bool<&dispundo>, set_bool_then<&dispundo, redraw_mode_lines>},
    {"escwait", VAR_INT, get_int<&escape_wait_ms>,
     set_clamped<&escape_wait_ms, 0, MAX_ESCAPE_WAIT_MS>},
    {"exbhook", VAR_HOOK, get_hook<&exbhook>, set_hook<&exbhook>},
    {"exithook", VAR_HOOK, get_hook<&exithook>, set_hook<&exithook>},
    {"fcol", VAR_INT, [] { return from_int(current_window->first_column); }, set_fcol},
    {"fillcol", VAR_INT, get_int<&fillcol>, set_int<&fillcol>},
    {"firstscreen", VAR_BOOL, get_bool<&firstscreen>, set_bool<&firstscreen>},
    {"flicker", VAR_BOOL, get_bool<&flicker>, set_bool<&flicker>},
    {"fmtlead", VAR_TEXT, get_text<&fmtlead>, set_text<&fmtlead, MAX_VALUE>},
    {"gflags", VAR_INT, get_int<&gflags>, set_int<&gflags>},
    {"gmode", VAR_INT, [] { return text_of_int(global_modes); },
     [](std::string_view v) {
         global_modes = static_cast<std::uint32_t>(to_int(v)) & ((1u << NUM_MODES) - 1);
         return TRUE;
     }},
    {"hardtab", VAR_INT, get_int<&hardtab>, set_hardtab},
    {"hilight", VAR_INT, get_int<&hilight>, set_hilight},
    {"hintline", VAR_BOOL, get_bool<&hintline>, set_bool_then<&hintline, hint_line_changed>},
    {"hjump", VAR_INT, get_int<&hjump>, set_hjump},
    {"hscrlbar", VAR_BOOL, get_bool<&hscrlbar>, set_bool<&hscrlbar>},
    {"hscroll", VAR_BOOL, get_bool<&hscroll>, set_bool_then<&hscroll, redraw_every_window>},
    {"isterm", VAR_KEY, get_key<&isterm>, set_key<&isterm>},
    {"keepcase", VAR_BOOL, get_bool<&keepcase>, set_bool<&keepcase>},
    {"kill", VAR_TEXT,
     [] {
         // Only the start of the kill is read, however large it is.
         KillReader reader;
         std::string start(std::min<std::size_t>(reader.size(), MAX_VALUE), '\0');
         reader.copy(0, start.size(), start.data());
         return start;
     },
     nullptr},
    FIXED_TEXT(language, "english"),
    {"lastkey", VAR_INT, get_int<&lastkey>, set_int<&lastkey>},
    {"lastmesg", VAR_TEXT, [] { return last_message; }, set_lastmesg},
    {"line", VAR_TEXT, current_line_text, set_line},
    {"linenums", VAR_BOOL, get_bool<&linenums>, set_bool_then<&linenums, decorations_changed>},
    {"lterm", VAR_TEXT, get_text<&lterm>, set_text<&lterm, MAX_VALUE>},
    {"lwidth", VAR_INT, get_lwidth, nullptr},
    {"match", VAR_TEXT, [] { return std::string(match_text()); }, nullptr},
    {"mmove", VAR_INT, get_int<&mmove>, set_clamped<&mmove, 0, 2>},
    {"modeflag", VAR_BOOL, get_bool<&modeflag>, set_bool_then<&modeflag, redraw_whole_screen>},
    {"msflag", VAR_BOOL, [] { return std::string(from_bool(mouse_reporting())); },
     [](std::string_view v) {
         set_mouse_reporting(to_bool(v));
         return TRUE;
     }},
    {"newscreen", VAR_BOOL, get_bool<&newscreen>, set_bool<&newscreen>},
    {"numwind", VAR_INT, [] { return from_int(window_total()); }, nullptr},
    {"orgcol", VAR_INT, [] { return from_int(term != nullptr ? term->col_origin : 0); },
     [](std::string_view v) { return run_mirrored_command("change-screen-column", to_int(v)); }},
    {"orgrow", VAR_INT, [] { return from_int(term != nullptr ? term->row_origin : 0); },
     [](std::string_view v) { return run_mirrored_command("change-screen-row", to_int(v)); }},
    FIXED_TEXT(os, "UNIX"),
    {"overlap", VAR_INT, get_int<&overlap>, set_int<&overlap>},
    {"pagelen", VAR_INT, [] { return from_int(term != nullptr ? term->last_row + 1 : 0); },
     [](std::string_view v) { return run_mirrored_command("change-screen-size", to_int(v)); }},
    {"palette", VAR_TEXT, get_text<&palette>, set_palette_text},
    {"paralead", VAR_TEXT, get_text<&paralead>, set_text<&paralead, MAX_VALUE>},
    {"pending", VAR_BOOL,
     [] { return std::string(from_bool(term != nullptr && term->typeahead() != 0)); }, nullptr},
    {"placeflag", VAR_BOOL, get_bool<&placeflag>, set_bool<&placeflag>},
    {"popflag", VAR_BOOL, get_bool<&popflag>, set_bool<&popflag>},
    {"popwait", VAR_BOOL, get_bool<&popwait>, set_bool<&popwait>},
    {"posflag", VAR_BOOL, get_bool<&posflag>, set_bool_then<&posflag, redraw_mode_lines>},
    FIXED_TEXT(progname, "Kelvaprose"),
    {"ram", VAR_INT, get_ram, nullptr},
    {"readhook", VAR_HOOK, get_hook<&readhook>, set_hook<&readhook>},
    {"region", VAR_TEXT, region_text, nullptr},
    {"relnums", VAR_BOOL, get_bool<&relnums>, set_bool_then<&relnums, decorations_changed>},
    {"replace", VAR_TEXT, [] { return std::string(replace_text()); },
     [](std::string_view v) {
         set_replace_text(v);
         return TRUE;
     }},
    {"rval", VAR_TEXT, get_text<&rval>, set_text<&rval, MAX_VALUE>},
    {"scheme", VAR_TEXT, get_text<&syntax_scheme>, set_scheme},
    {"scrname", VAR_TEXT, [] { return screen_list->name.str(); }, set_scrname},
    {"search", VAR_TEXT, [] { return std::string(search_text()); },
     [](std::string_view v) {
         set_search_text(v);
         return TRUE;
     }},
    {"searchpnt", VAR_INT, get_int<&searchpnt>,
     [](std::string_view v) {
         set_searchpnt(to_int(v));
         return TRUE;
     }},
    {"seed", VAR_INT, get_int<&random_seed>, set_seed},
    {"showends", VAR_BOOL, get_bool<&showends>, set_bool_then<&showends, redraw_mode_lines>},
    {"showspace", VAR_BOOL, get_bool<&showspace>, set_bool_then<&showspace, redraw_all_windows>},
    {"smartcase", VAR_BOOL, get_bool<&smartcase>, set_bool<&smartcase>},
    {"softtab", VAR_INT, get_int<&softtab>, set_int_then<&softtab, redraw_every_window>},
    {"softwrap", VAR_BOOL, get_bool<&softwrap>, set_bool_then<&softwrap, decorations_changed>},
    {"sres", VAR_TEXT, get_text<&sres>, set_sres},
    {"ssave", VAR_BOOL, get_bool<&ssave>, set_bool<&ssave>},
    {"sscroll", VAR_BOOL, get_bool<&sscroll>, set_bool<&sscroll>},
    {"status", VAR_BOOL, [] { return std::string(from_bool(command_status == TRUE)); }, set_status},
    {"sterm", VAR_KEY, get_key<&sterm>, set_key<&sterm>},
    {"syntaxflag", VAR_BOOL, get_bool<&syntax_enabled>,
     set_bool_then<&syntax_enabled, redraw_whole_screen>},
    {"target", VAR_INT, get_target, set_target},
    {"time", VAR_TEXT, get_time, nullptr},
    {"timeflag", VAR_BOOL, get_bool<&timeflag>, set_bool_then<&timeflag, redraw_mode_lines>},
    {"tpause", VAR_INT, [] { return from_int(term != nullptr ? term->pause : 0); }, set_tpause},
    {"undoflag", VAR_BOOL, get_bool<&undoflag>, set_undoflag},
    {"undokeep", VAR_BOOL, get_bool<&undokeep>, set_bool<&undokeep>},
    {"utf8", VAR_BOOL, get_bool<&utf8_mode>, set_bool_then<&utf8_mode, redraw_whole_screen>},
    FIXED_TEXT(version, "4.04"),
    {"vscrlbar", VAR_BOOL, get_bool<&vscrlbar>, set_bool<&vscrlbar>},
    {"wchars", VAR_TEXT, [] { return wchars_text(); },
     [](std::string_view v) {
         set_wchars(v.substr(0, MAX_VALUE));
         return TRUE;
     }},
    {"wline", VAR_INT, [] { return from_int(current_window->rows); },
     [](std::string_view v) { return run_mirrored_command("resize-window", to_int(v)); }},
    {"wraphook", VAR_HOOK, get_hook<&wraphook>, set_hook<&wraphook>},
    {"writehook", VAR_HOOK, get_hook<&writehook>, set_hook<&writehook>},
    {"xpos", VAR_INT, get_int<&xpos>, set_int<&xpos>},
    {"yankflag", VAR_BOOL, get_bool<&yankflag>, set_bool<&yankflag>},
    {"ypos", VAR_INT, get_int<&ypos>, set_int<&ypos>},
}};

#undef FIXED_TEXT

namespace {

// The comparison is strict, so two rows of one name fail as well as two in the wrong order. The
// check runs at compile time, which is why the table above is constexpr.
constexpr bool sorted_by_name() {
    for (std::size_t i = 1; i < env_variables_table.size(); ++i)
        if (!(std::string_view(env_variables_table[i - 1].name) <
              std::string_view(env_variables_table[i].name)))
            return false;
    return true;
}
static_assert(sorted_by_name(), "the environment variables must be in byte order of name");

}  // namespace

// The array that is read at run time. The index in a REF_ENV reference counts from its first row.
const std::array<EnvVariable, NUM_ENV_VARIABLES> env_variables = env_variables_table;

const EnvVariable* find_env_variable(std::string_view name) {
    auto it = std::lower_bound(
        env_variables.begin(), env_variables.end(), name,
        [](const EnvVariable& v, std::string_view key) { return std::string_view(v.name) < key; });
    // lower_bound gives the first row not below the name, which need not be the name itself:
    // "fill" lands on "fillcol". The second test refuses it, so names have to be given in full.
    if (it == env_variables.end() || std::string_view(it->name) != name) return nullptr;
    return &*it;
}

// Takes the name without its "$". An unknown name gives the ERROR value, so expressions can go on
// with it as with any other text.
std::string env_value(std::string_view name) {
    const EnvVariable* v = find_env_variable(name);
    return v != nullptr ? v->get() : std::string(ERROR_VALUE);
}

namespace {

// The name comes without its "%". Because the search ends at the first free entry, freeing one in
// the middle would hide those behind it.
UserVariable* find_in_scope(VariableScope* scope, std::string_view name) {
    for (UserVariable& entry : scope->entries) {
        if (entry.free()) break;
        if (entry.name_view() == name) return &entry;
    }
    return nullptr;
}

// The first free entry of the scope, given the name; nullptr when it is full.
UserVariable* create_in_scope(VariableScope* scope, std::string_view name) {
    for (UserVariable& entry : scope->entries) {
        if (!entry.free()) continue;
        ++user_variable_layout;
        entry.name.fill('\0');
        std::size_t n = std::min(name.size(), MAX_USER_NAME);
        std::copy_n(name.begin(), n, entry.name.begin());
        // A name holding a NUL byte would read as empty, that is free.
        if (entry.free()) entry.name[0] = ' ';
        entry.has_value = false;
        entry.value.clear();
        return &entry;
    }
    return nullptr;
}

// Where user variables' names were last found, by a hash of the name: an
// entry holds while the variables' layout is the one it was found in, so a
// name is searched for once however many variables the scopes hold.
struct FoundName {
    std::uint64_t layout = 0;  // the layout it was found in (0: none yet)
    VariableScope* scope = nullptr;
    std::size_t index = 0;
    std::string_view name() const { return {text.data(), length}; }
    std::array<char, MAX_USER_NAME> text{};
    std::uint8_t length = 0;
};
constexpr std::size_t FOUND_NAMES = 64;
std::array<FoundName, FOUND_NAMES> found_names;

// The scope and index of the entry the name reads, innermost scope first;
// false when no scope declares it.
bool find_user(std::string_view name, VariableScope*& scope, std::size_t& index) {
    // Names longer than an entry holds are never found.
    if (name.size() > MAX_USER_NAME) return false;
    FoundName& found = found_names[std::hash<std::string_view>{}(name) % FOUND_NAMES];
    if (found.layout == user_variable_layout && found.name() == name) {
        scope = found.scope;
        index = found.index;
        return true;
    }
    for (VariableScope* s = innermost_scope; s != nullptr; s = s->next)
        if (UserVariable* entry = find_in_scope(s, name)) {
            scope = s;
            index = static_cast<std::size_t>(entry - s->entries.data());
            found.layout = user_variable_layout;
            found.scope = scope;
            found.index = index;
            found.length = static_cast<std::uint8_t>(name.size());
            std::copy(name.begin(), name.end(), found.text.begin());
            return true;
        }
    return false;
}

}  // namespace

void lookup_variable(std::string& name, VariableRef& ref, std::size_t size, LookupMode mode) {
    ref = VariableRef{};
    for (;;) {
        if (name.empty()) return;
        const std::string_view rest = std::string_view(name).substr(1);
        switch (name[0]) {
            case '$': {
                const EnvVariable* v = find_env_variable(rest);
                if (v != nullptr) {
                    ref.kind = REF_ENV;
                    ref.index = static_cast<std::size_t>(v - env_variables.data());
                }
                return;
            }
            case '%': {
                if (mode == LOOKUP_LOCAL) {
                    if (UserVariable* entry = find_in_scope(innermost_scope, rest)) {
                        ref.kind = REF_USER;
                        ref.index =
                            static_cast<std::size_t>(entry - innermost_scope->entries.data());
                        ref.scope = innermost_scope;
                        return;
                    }
                } else if (find_user(rest, ref.scope, ref.index)) {
                    ref.kind = REF_USER;
                    return;
                }
                if (mode == LOOKUP_ONLY) return;
                VariableScope* scope = mode == LOOKUP_LOCAL ? innermost_scope : &global_scope;
                if (UserVariable* entry = create_in_scope(scope, rest)) {
                    ref.kind = REF_USER;
                    ref.index = static_cast<std::size_t>(entry - scope->entries.data());
                    ref.scope = scope;
                }
                return;
            }
            case '&': {
                if (rest.substr(0, 3) != "ind") return;
                std::string value;
                if (read_macro_argument(value) != TRUE) value.clear();
                if (size > 0 && value.size() > size - 1) value.resize(size - 1);
                name = std::move(value);
                continue;
            }
            default:
                return;
        }
    }
}

// The reference holds a scope pointer and an index, so it is good as long as that scope has not
// been popped.
int assign_variable(const VariableRef& ref, std::string_view value) {
    switch (ref.kind) {
        case REF_USER: {
            UserVariable& entry = ref.scope->entries[ref.index];
            // The value is stored even when it is ERROR; the FALSE returned then tells the macro
            // that the evaluation failed.
            entry.value.assign(value);
            entry.has_value = true;
            return is_error(value) ? FALSE : TRUE;
        }
        case REF_ENV: {
            const EnvVariable& v = env_variables[ref.index];
            return v.set != nullptr ? v.set(value) : TRUE;
        }
        case REF_NONE:
            break;
    }
    return FALSE;
}

UserVariable* find_user_variable(std::string_view name) {
    VariableScope* scope = nullptr;
    std::size_t index = 0;
    return find_user(name, scope, index) ? &scope->entries[index] : nullptr;
}

std::string user_value(std::string_view name) {
    const UserVariable* entry = find_user_variable(name);
    return entry != nullptr && entry->has_value ? entry->value : std::string(ERROR_VALUE);
}

VariableScope* push_scope(Buffer* owner, std::size_t size) {
    auto* scope = new VariableScope;
    scope->owner = owner;
    scope->entries.resize(size);
    scope->next = innermost_scope;
    innermost_scope = scope;
    ++user_variable_layout;
    return scope;
}

void pop_scope() {
    if (innermost_scope == nullptr || innermost_scope == &global_scope) return;
    VariableScope* scope = innermost_scope;
    innermost_scope = scope->next;
    delete scope;
    ++user_variable_layout;
}

int next_random() {
    // The minimal standard generator, by Schrage's method so that no product
    // leaves 32 bits.
    std::int64_t seed = random_seed;
    // For a seed of 1 this is 16807 * 1 - 2836 * 0 = 16807, and the next call gives 16807 * 16807
    // = 282475249.
    std::int64_t next = 16807 * (seed % 127773) - 2836 * (seed / 127773);
    // The difference can fall below zero and is then brought back by adding the modulus: a seed of
    // 127773 gives 0 - 2836, which becomes 2147480811.
    if (next <= 0) next += 2147483647;
    random_seed = static_cast<int>(next);
    return random_seed;
}

namespace {

// A debugging trace of a declaration or assignment: shown, then a key read;
// the abort key stops the macro.
// The text is made only when the debugger shows it.
template <typename MakeText>
int trace(const std::string& name, MakeText make_text, int status) {
    // Assignments to %track are left out, so that a macro can change it without stopping in the
    // debugger. Otherwise the status passes through, whatever it was.
    if (!debug || name == "%track") return status;
    message_forced(visible_text(make_text()));
    update(true);
    // The assignment has been done by now; the abort key does not undo it but turns the status
    // into FALSE.
    if (read_key() == abort_key) {
        message_forced("[Macro aborted]");
        return FALSE;
    }
    return status;
}

int no_such_variable(const std::string& name) {
    // The message is a format, so the doubled percent sign prints as one. The name goes through
    // visible_text because it may come from an evaluated argument.
    message("%%No such variable as '%s'", visible_text(name));
    return FALSE;
}

// Reads a variable name and looks it up: TRUE with the reference filled in.
int read_variable(std::string_view prompt, std::string& name, VariableRef& ref, LookupMode mode) {
    // The extra one is for the terminator, which the size counts here and in the lookup below, so
    // direct and indirect names have the same limit.
    int status = read_variable_name(prompt, name, MAX_VARIABLE_NAME + 1);
    if (status != TRUE) return status;
    lookup_variable(name, ref, MAX_VARIABLE_NAME + 1, mode);
    if (ref.kind == REF_NONE) return no_such_variable(name);
    return TRUE;
}

// Shared by global and local, which differ in the lookup mode. Assigning the empty text gives the
// variable a value, so it reads as empty and not as ERROR. Declaring an existing variable again
// clears it.
int declare(std::string_view prompt, LookupMode mode, const char* trace_text) {
    std::string name;
    VariableRef ref;
    int status = read_variable(prompt, name, ref, mode);
    if (status != TRUE) return status;
    status = assign_variable(ref, "");
    return trace(
        name, [&] { return "(((" + std::string(trace_text) + name + ")))"; }, status);
}

void append_padded(std::string& line, std::string_view name) {
    line += name;
    // Names are filled up to 14 columns, sign included: "$debug" gets 8 spaces. A name of 14
    // characters or more is neither cut nor padded.
    if (line.size() < 14) line.append(14 - line.size(), ' ');
}

}  // namespace

int set(int f, int n) {
    std::string name;
    VariableRef ref;
    // The lookup comes before the value is read and creates a missing variable. If reading the
    // value then fails, the variable stays behind without a value and reads as ERROR.
    int status = read_variable("Variable to set: ", name, ref, LOOKUP_GLOBAL);
    if (status != TRUE) return status;
    std::string value;
    // A numeric argument is itself the value, so nothing is asked.
    if (f) {
        value = from_int(n);
    } else {
        // Taken before read_argument runs, so the test below goes by how the command was started.
        const bool macro = from_command_line;
        status = read_argument("Value: ", value, ARGUMENT_SIZE, KEY_RETURN);
        if (status == ABORT) return ABORT;
        // An argument without a value is not assigned; an empty reply is.
        if (status == FALSE && macro) return FALSE;
    }
    status = assign_variable(ref, value);
    return trace(
        name, [&] { return "(((" + name + " <- " + value + ")))"; }, status);
}

int global(int /*f*/, int /*n*/) {
    return declare("Global variable to declare: ", LOOKUP_GLOBAL, "Globally declare ");
}

int local(int /*f*/, int /*n*/) {
    return declare("Local variable to declare: ", LOOKUP_LOCAL, "Locally declare ");
}

int display(int /*f*/, int /*n*/) {
    std::string name;
    VariableRef ref;
    // LOOKUP_ONLY keeps a look at a variable from creating it.
    int status = read_variable("Variable to display: ", name, ref, LOOKUP_ONLY);
    if (status != TRUE) return status;
    std::string value;
    // Uses the name as the lookup left it, so for an indirect reference the variable it led to is
    // evaluated and shown.
    if (!evaluate_token(name, value)) value.clear();
    message_forced(visible_text(name + " = " + value));
    update(true);
    return TRUE;
}

int describe_variables(int /*f*/, int /*n*/) {
    Buffer* list = find_buffer("Variable list", true, BUF_INVISIBLE);
    // The list buffer is used again on each call, so the old list has to be cleared; if that is
    // refused, nothing is appended.
    if (list == nullptr || clear_buffer(list) != TRUE) {
        message("Can not display variable list");
        return FALSE;
    }
    message("[Building variable list]");
    std::string line;
    for (const EnvVariable& v : env_variables) {
        line = "$";
        append_padded(line, v.name);
        // Every getter runs here, with its side effects: the one of $target saves the command
        // flags.
        line += v.get();
        if (append_line(list, line) != TRUE) return FALSE;
    }
    // The scopes are listed in the order a lookup searches them, so the first entry of a name is
    // the one in force.
    for (VariableScope* scope = innermost_scope; scope != nullptr; scope = scope->next) {
        if (append_line(list, "") != TRUE) return FALSE;
        line = "----- ";
        // A scope without an owner is the global one; the others name the procedure's buffer and
        // its parameters.
        if (scope->owner == nullptr) {
            line += "Global User Variables";
        } else {
            line += "Defined in ";
            line += scope->owner->name.view();
            if (scope->owner->params != nullptr) {
                line += '(';
                for (ProcedureParam* p = scope->owner->params; p != nullptr; p = p->next) {
                    line += p->name.view();
                    if (p->next != nullptr) line += ", ";
                }
                line += ')';
            }
        }
        line += " -----";
        if (append_line(list, line) != TRUE) return FALSE;
        for (const UserVariable& entry : scope->entries) {
            // The entries fill from the front, so nothing in use follows the first free one.
            if (entry.free()) break;
            line = "%";
            append_padded(line, entry.name_view());
            if (entry.has_value) line += entry.value;
            if (append_line(list, line) != TRUE) return FALSE;
        }
    }
    popup_buffer(list);
    message_erase();
    return TRUE;
}

void init_variables() {
    global_scope.next = nullptr;
    global_scope.owner = nullptr;
    global_scope.entries.assign(GLOBAL_SCOPE_SIZE, UserVariable{});
    innermost_scope = &global_scope;
    ++user_variable_layout;
}

// Returns the state kept in this module to its starting values. The scopes of running procedures
// are popped first, because init_variables sets innermost_scope anew and would lose the only
// pointer to them. Mirrored settings owned by other modules are not reset, apart from the mouse
// reporting.
void reset_variables_state() {
    while (innermost_scope != nullptr && innermost_scope != &global_scope) pop_scope();
    init_variables();
    debug = false;
    rval.clear();
    random_seed = 1;
    flicker = true;
    hscrlbar = true;
    vscrlbar = true;
    mmove = 1;
    deskcolor = "BLACK";
    palette.clear();
    sres.clear();
    target_flags = 0;
    set_mouse_reporting(true);
}

const StateReset variables_state_reset{Floor::MACRO, "variables", reset_variables_state};

}  // namespace kelva
