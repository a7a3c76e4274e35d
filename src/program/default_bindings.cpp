// The bindings the editor starts with, in the slot order they take in the
// binding table (which is the order the binding list shows them in).
#include "program/default_bindings.h"

#include "commands/buffer_commands.h"
#include "commands/cmode.h"
#include "commands/comments.h"
#include "commands/editing.h"
#include "commands/isearch.h"
#include "commands/kill_commands.h"
#include "commands/modes.h"
#include "commands/mouse_commands.h"
#include "commands/movement.h"
#include "commands/paragraphs.h"
#include "commands/regions.h"
#include "commands/replace.h"
#include "commands/screen_commands.h"
#include "commands/search.h"
#include "commands/tabs.h"
#include "commands/undo_commands.h"
#include "commands/window_commands.h"
#include "commands/words.h"
#include "core/binding_commands.h"
#include "core/command_loop.h"
#include "display/display.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/file_commands.h"
#include "files/places.h"
#include "host/help.h"
#include "host/shell.h"
#include "macro/command_lines.h"
#include "macro/procedures.h"
#include "macro/variables.h"

namespace kelva {

// clang-format off
constexpr std::array<DefaultBinding, NUM_DEFAULT_BINDINGS> default_bindings = {{
    // Mouse events.
    {"MSm",     mouse_move},
    {"MS^m",    mouse_move},
    {"S-MSm",   mouse_move},
    {"S-MS^m",  mouse_move},
    {"MSa",     mouse_move_down},
    {"MSb",     mouse_move_up},
    {"MSe",     mouse_region_down},
    {"MSf",     mouse_region_up},
    {"MS1",     mouse_resize_screen},
    // Control keys.
    {"^A",      beginning_of_line},
    {"^B",      backward_character},
    {"^C",      insert_space},
    {"^D",      delete_next_character},
    {"^E",      end_of_line},
    {"^F",      forward_character},
    {"^G",      abort_command},
    {"^H",      delete_previous_character},
    {"^I",      handle_tab},
    {"^J",      newline_and_indent},
    {"^K",      kill_to_end_of_line},
    {"^L",      clear_and_redraw},
    {"^M",      newline},
    {"^N",      next_line},
    {"^O",      open_line},
    {"^P",      previous_line},
    {"^Q",      quote_character},
    {"^R",      search_reverse},
    {"^S",      search_forward},
    {"^T",      transpose_characters},
    {"^U",      universal_argument},
    {"^V",      next_page},
    {"^W",      kill_region},
    {"^X",      ctlx_prefix},
    {"^Y",      yank},
    {"^Z",      previous_page},
    {"^[",      meta_prefix},
    {"^\\",     search_forward},
    {"^^",      quote_character},
    {"^_",      undo},
    // Keys after the ^X prefix.
    {"^X^A",    append_file},
    {"^X^B",    list_buffers},
    {"^X^C",    exit_kelva},
    {"^X^D",    detab_region},
    {"^X^E",    entab_region},
    {"^X^F",    find_file},
    {"^X^I",    insert_file},
    {"^X^K",    macro_to_key},
    {"^X^L",    case_region_lower},
    {"^X^M",    delete_mode},
    {"^X^N",    move_window_down},
    {"^X^O",    delete_blank_lines},
    {"^X^P",    move_window_up},
    {"^X^R",    read_file},
    {"^X^S",    save_file},
    {"^X^T",    trim_region},
    {"^X^U",    case_region_upper},
    {"^X^V",    view_file},
    {"^X^W",    write_file},
    {"^X^X",    exchange_point_and_mark},
    {"^X^Z",    shrink_window},
    {"^X^\\",   save_file},
    {"^X?",     describe_key},
    {"^X!",     shell_command},
    {"^X@",     pipe_command},
    {"^X#",     filter_buffer},
    {"^X|",     filter_region},
    {"^X$",     execute_program},
    {"^X=",     buffer_position},
    {"^X(",     begin_macro},
    {"^X)",     end_macro},
    {"^X<",     narrow_to_region},
    {"^X>",     widen_from_region},
    {"^X^",     grow_window},
    {"^X ",     remove_mark},
    {"^X0",     delete_window},
    {"^X1",     delete_other_windows},
    {"^X2",     split_current_window},
    {"^XA",     set},
    {"^XB",     select_buffer},
    {"^XC",     i_shell},
    {"^XD",     suspend_kelva},
    {"^XE",     execute_macro},
    {"^XG",     display},
    {"^XL",     recent_files},
    {"^XK",     delete_buffer},
    {"^XM",     add_mode},
    {"^XN",     change_file_name},
    {"^XO",     next_window},
    {"^XP",     previous_window},
    {"^XR",     reverse_incremental_search},
    {"^XS",     incremental_search},
    {"^XU",     list_undos},
    {"^XW",     resize_window},
    {"^XX",     next_buffer},
    {"^XY",     cycle_ring},
    {"^XZ",     grow_window},
    // META keys.
    {"M-^C",    count_words},
    {"M-^E",    execute_procedure},
    {"M-^F",    goto_matching_fence},
    {"M-^G",    goto_mark},
    {"M-^H",    delete_previous_word},
    {"M-^K",    unbind_key},
    {"M-^L",    redraw_display},
    {"M-^M",    delete_global_mode},
    {"M-^N",    name_buffer},
    {"M-^R",    query_replace_string},
    {"M-^S",    execute_file},
    {"M-^V",    scroll_next_down},
    {"M-^U",    delete_undos},
    {"M-^W",    kill_paragraph},
    {"M-^X",    execute_command_line},
    {"M-^Y",    delete_kill_ring},
    {"M-^Z",    scroll_next_up},
    {"M-^\\",   execute_file},
    {"M- ",     set_mark},
    {"M-?",     help},
    {"M-!",     redraw_display},
    {"M-)",     indent_region},
    {"M-(",     undent_region},
    {"M-.",     set_mark},
    {"M-;",     toggle_comment},
    {"M->",     end_of_file},
    {"M-<",     beginning_of_file},
    {"M-~",     unmark_buffer},
    {"M-_",     redo},
    {"M-A",     apropos},
    {"M-B",     previous_word},
    {"M-C",     case_word_capitalize},
    {"M-D",     delete_next_word},
    {"M-E",     set_encryption_key},
    {"M-F",     next_word},
    {"M-G",     goto_line},
    {"M-K",     bind_to_key},
    {"M-L",     case_word_lower},
    {"M-M",     add_global_mode},
    {"M-N",     next_paragraph},
    {"M-P",     previous_paragraph},
    {"M-Q",     fill_paragraph},
    {"M-R",     replace_string},
    {"M-S",     suspend_kelva},
    {"M-U",     case_word_upper},
    {"M-V",     previous_page},
    {"M-W",     copy_region},
    {"M-X",     execute_named_command},
    {"M-Y",     yank_pop},
    {"M-Z",     quick_exit},
    // ALT keys.
    {"A-B",     list_screens},
    {"A-C",     cycle_screens},
    {"A-D",     delete_screen},
    {"A-F",     find_screen},
    {"A-N",     rename_screen},
    {"A-R",     hunt_backward},
    {"A-S",     hunt_forward},
    // Function, cursor and editing keys.
    {"FN1",     help},
    {"FN<",     beginning_of_file},
    {"FNP",     previous_line},
    {"FNZ",     previous_page},
    {"FNB",     backward_character},
    {"FNL",     redraw_display},
    {"FNF",     forward_character},
    {"FN>",     end_of_file},
    {"FNN",     next_line},
    {"S-FNN",   next_row},
    {"S-FNP",   previous_row},
    {"FNV",     next_page},
    {"FNC",     insert_space},
    {"FND",     delete_next_character},
    {"FN^B",    previous_word},
    {"FN^F",    next_word},
    {"FN^Z",    previous_paragraph},
    {"FN^V",    next_paragraph},
    {"FNa",     beginning_of_file},
    {"FNb",     previous_line},
    {"FNc",     previous_page},
    {"FNd",     backward_character},
    {"FNe",     redraw_display},
    {"FNf",     forward_character},
    {"FNg",     end_of_file},
    {"FNh",     next_line},
    {"FNi",     next_page},
    {"FNj",     insert_space},
    {"FNk",     delete_next_character},
    {"FN:",     execute_command_line},
    {"FN^c",    previous_paragraph},
    {"FN^d",    previous_word},
    {"FN^f",    next_word},
    {"FN^i",    next_paragraph},
    // The cursor and editing keys with Ctrl, as today's terminals send them.
    {"FN^<",    beginning_of_file},
    {"FN^>",    end_of_file},
    {"FN^P",    previous_paragraph},
    {"FN^N",    next_paragraph},
    {"FN^D",    delete_next_word},
    // The wheel.
    {"MSu",     mouse_scroll_up},
    {"MSd",     mouse_scroll_down},
    // DEL.
    {"^?",      delete_previous_character},
}};
// clang-format on

// A short list would leave empty entries at the end.
static_assert(default_bindings.back().key != nullptr);

}  // namespace kelva
