// The command name table: the one place where a command gets its name. It is
// kept in ascending byte order of name, so that lookup by name is a binary
// search. A function may appear under several names; the first of them is the
// one shown for it.
#include "program/command_table.h"

#include <array>
#include <string_view>

#include "commands/abbrevs.h"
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
#include "commands/tags.h"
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
#include "macro/functions.h"
#include "macro/procedures.h"
#include "macro/variables.h"

namespace kelva {

namespace {

// clang-format off
constexpr NamedCommand table_entries[] = {
    {"abort-command",              abort_command},
    {"add-abbrev",                 add_abbrev},
    {"add-global-mode",            add_global_mode},
    {"add-mode",                   add_mode},
    {"append-file",                append_file},
    {"apropos",                    apropos},
    {"back-from-tag-word",         back_from_tag_word},
    {"backward-character",         backward_character},
    {"begin-macro",                begin_macro},
    {"beginning-of-file",          beginning_of_file},
    {"beginning-of-line",          beginning_of_line},
    {"bind-to-key",                bind_to_key},
    {"buffer-position",            buffer_position},
    {"case-region-lower",          case_region_lower},
    {"case-region-upper",          case_region_upper},
    {"case-word-capitalize",       case_word_capitalize},
    {"case-word-lower",            case_word_lower},
    {"case-word-upper",            case_word_upper},
    {"change-file-name",           change_file_name},
    {"change-screen-column",       change_screen_column},
    {"change-screen-row",          change_screen_row},
    {"change-screen-size",         change_screen_size},
    {"change-screen-width",        change_screen_width},
    {"clear-and-redraw",           clear_and_redraw},
    {"clear-message-line",         clear_message_line},
    {"copy-region",                copy_region},
    {"count-words",                count_words},
    {"ctlx-prefix",                ctlx_prefix},
    {"cycle-ring",                 cycle_ring},
    {"cycle-screens",              cycle_screens},
    {"define-abbrevs",             define_abbrevs},
    {"delete-abbrev",              delete_abbrev},
    {"delete-blank-lines",         delete_blank_lines},
    {"delete-buffer",              delete_buffer},
    {"delete-global-mode",         delete_global_mode},
    {"delete-kill-ring",           delete_kill_ring},
    {"delete-mode",                delete_mode},
    {"delete-next-character",      delete_next_character},
    {"delete-next-word",           delete_next_word},
    {"delete-other-windows",       delete_other_windows},
    {"delete-previous-character",  delete_previous_character},
    {"delete-previous-word",       delete_previous_word},
    {"delete-screen",              delete_screen},
    {"delete-undos",               delete_undos},
    {"delete-window",              delete_window},
    {"describe-abbrevs",           describe_abbrevs},
    {"describe-bindings",          describe_bindings},
    {"describe-functions",         describe_functions},
    {"describe-key",               describe_key},
    {"describe-variables",         describe_variables},
    {"detab-region",               detab_region},
    {"display",                    display},
    {"end-macro",                  end_macro},
    {"end-of-file",                end_of_file},
    {"end-of-line",                end_of_line},
    {"end-of-word",                end_of_word},
    {"entab-region",               entab_region},
    {"exchange-point-and-mark",    exchange_point_and_mark},
    {"execute-buffer",             execute_buffer},
    {"execute-command-line",       execute_command_line},
    {"execute-file",               execute_file},
    {"execute-macro",              execute_macro},
    {"execute-named-command",      execute_named_command},
    {"execute-procedure",          execute_procedure},
    {"execute-program",            execute_program},
    {"exit-kelva",                 exit_kelva},
    {"fill-paragraph",             fill_paragraph},
    {"filter-buffer",              filter_buffer},
    {"filter-region",              filter_region},
    {"find-file",                  find_file},
    {"find-screen",                find_screen},
    {"forward-character",          forward_character},
    {"global",                     global},
    {"goto-line",                  goto_line},
    {"goto-mark",                  goto_mark},
    {"goto-matching-fence",        goto_matching_fence},
    {"grow-window",                grow_window},
    {"handle-tab",                 handle_tab},
    {"help",                       help},
    {"hunt-backward",              hunt_backward},
    {"hunt-forward",               hunt_forward},
    {"i-shell",                    i_shell},
    {"incremental-search",         incremental_search},
    {"indent-region",              indent_region},
    {"insert-abbrevs",             insert_abbrevs},
    {"insert-file",                insert_file},
    {"insert-space",               insert_space},
    {"insert-string",              insert_string},
    {"kill-abbrevs",               kill_abbrevs},
    {"kill-paragraph",             kill_paragraph},
    {"kill-region",                kill_region},
    {"kill-to-end-of-line",        kill_to_end_of_line},
    {"list-buffers",               list_buffers},
    {"list-screens",               list_screens},
    {"list-undos",                 list_undos},
    {"local",                      local},
    {"macro-to-key",               macro_to_key},
    {"meta-prefix",                meta_prefix},
    {"mouse-move",                 mouse_move},
    {"mouse-move-down",            mouse_move_down},
    {"mouse-move-up",              mouse_move_up},
    {"mouse-region-down",          mouse_region_down},
    {"mouse-region-up",            mouse_region_up},
    {"mouse-resize-screen",        mouse_resize_screen},
    {"mouse-scroll-down",          mouse_scroll_down},
    {"mouse-scroll-up",            mouse_scroll_up},
    {"move-window-down",           move_window_down},
    {"move-window-up",             move_window_up},
    {"name-buffer",                name_buffer},
    {"narrow-to-region",           narrow_to_region},
    {"newline",                    newline},
    {"newline-and-indent",         newline_and_indent},
    {"next-buffer",                next_buffer},
    {"next-line",                  next_line},
    {"next-page",                  next_page},
    {"next-paragraph",             next_paragraph},
    {"next-window",                next_window},
    {"next-word",                  next_word},
    {"nop",                        nop},
    {"open-line",                  open_line},
    {"overwrite-string",           overwrite_string},
    {"pipe-command",               pipe_command},
    {"pop-buffer",                 pop_buffer},
    {"previous-line",              previous_line},
    {"previous-page",              previous_page},
    {"previous-paragraph",         previous_paragraph},
    {"previous-window",            previous_window},
    {"previous-word",              previous_word},
    {"print",                      print},
    {"query-replace-string",       query_replace_string},
    {"quick-exit",                 quick_exit},
    {"quote-character",            quote_character},
    {"re-tag-word",                re_tag_word},
    {"read-file",                  read_file},
    {"recent-files",               recent_files},
    {"redo",                       redo},
    {"redraw-display",             redraw_display},
    {"remove-mark",                remove_mark},
    {"rename-screen",              rename_screen},
    {"replace-string",             replace_string},
    {"resize-window",              resize_window},
    {"restore-window",             restore_window},
    {"reverse-incremental-search", reverse_incremental_search},
    {"run",                        execute_procedure},
    {"save-file",                  save_file},
    {"save-window",                save_window},
    {"scroll-next-down",           scroll_next_down},
    {"scroll-next-up",             scroll_next_up},
    {"search-forward",             search_forward},
    {"search-reverse",             search_reverse},
    {"select-buffer",              select_buffer},
    {"set",                        set},
    {"set-encryption-key",         set_encryption_key},
    {"set-mark",                   set_mark},
    {"shell-command",              shell_command},
    {"show-files",                 show_files},
    {"shrink-window",              shrink_window},
    {"source",                     execute_file},
    {"split-current-window",       split_current_window},
    {"store-procedure",            store_procedure},
    {"suspend-kelva",              suspend_kelva},
    {"tag-word",                   tag_word},
    {"toggle-comment",             toggle_comment},
    {"transpose-characters",       transpose_characters},
    {"trim-region",                trim_region},
    {"unbind-key",                 unbind_key},
    {"undent-region",              undent_region},
    {"undo",                       undo},
    {"universal-argument",         universal_argument},
    {"unmark-buffer",              unmark_buffer},
    {"update-screen",              update_screen},
    {"view-file",                  view_file},
    {"widen-from-region",          widen_from_region},
    {"wrap-word",                  wrap_word},
    {"write-file",                 write_file},
    {"write-message",              print},
    {"yank",                       yank},
    {"yank-pop",                   yank_pop},
    {"", nullptr},
};
// clang-format on

}  // namespace

// A list of the wrong length fails here rather than leaving empty entries.
constexpr std::array<NamedCommand, NUM_COMMANDS + 1> command_table = std::to_array(table_entries);

namespace {

// Checks at compile time that each name comes strictly before the next, which orders the whole
// list and rules out duplicates. string_view makes the comparison one of characters; bare const
// char* members would compare as addresses. Where one name begins another, the shorter comes
// first: "newline" stands before "newline-and-indent", and "undent-region" before "undo" because
// "e" is less than "o".
constexpr bool names_ascending() {
    // Starts at 1 because each step looks back one entry, and stops before the entry at
    // NUM_COMMANDS, whose empty name is less than any other and would fail the test.
    for (std::size_t i = 1; i < NUM_COMMANDS; ++i)
        if (!(std::string_view(command_table[i - 1].name) <
              std::string_view(command_table[i].name)))
            return false;
    return true;
}
// A new command goes in at its place by name, and NUM_COMMANDS goes up by one with it.
// "copy-line", say, would stand between "clear-message-line" and "copy-region". Put elsewhere, it
// stops the build here; without this check, the binary search in find_command could miss it, or
// miss other names that are in the table.
static_assert(names_ascending(), "command names must be unique and in ascending byte order");
// The array has one entry more than there are commands, so index NUM_COMMANDS is valid and holds
// the end mark, an empty name with no function. The two lookups below go by the count and never
// reach it. A command added after the end mark would take that index and fail here.
static_assert(command_table[NUM_COMMANDS].name[0] == '\0' &&
              command_table[NUM_COMMANDS].function == nullptr);

}  // namespace

}  // namespace kelva
