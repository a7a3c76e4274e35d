// The file commands: files into buffers and buffers back into files.
#include "files/file_commands.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/arguments.h"
#include "core/command_loop.h"
#include "core/directory.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/emergency.h"
#include "files/file_io.h"
#include "files/save.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {

bool newscreen = false;

namespace {

// The lock manager's answer for a file about to be read for editing. File
// locking is not part of this build, so every file may be edited.
int lock_check(std::string_view /*file_name*/) { return TRUE; }

// "[", the trouble met, then what was done with the lines, and "]".
std::string summary(bool io_error, bool out_of_memory, const char* done, std::int32_t count) {
    std::string text = "[";
    if (io_error) text += "I/O ERROR, ";
    if (out_of_memory) text += "OUT OF MEMORY, ";
    text += done;
    text += ' ';
    text += std::to_string(count);
    text += count > 1 ? " lines]" : " line]";
    return text;
}

void unset_marks(Window* w) {
    w->mark_line.fill(nullptr);
    w->mark_offset.fill(0);
}

// A name the buffer could not hold whole would be saved to another file.
bool name_fits(std::string_view file_name) {
    if (file_name.size() <= MAX_FILE_NAME) return true;
    message("%%File name too long: %s", file_name);
    return false;
}

// The file-name prompt's answer; empty when it gave no name.
std::string file_name_reply(std::string_view prompt) {
    const char* reply = ask_file_name(prompt);
    return reply == nullptr ? std::string() : std::string(reply);
}

}  // namespace

std::string make_buffer_name(std::string_view file_name, std::size_t* component) {
    // A directory's name may end in "/": its name is the component before.
    std::string_view path = file_name;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.size() > 1 ? path.rfind('/') : std::string_view::npos;
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (component != nullptr) *component = start;
    std::string_view last = path.substr(start);
    last = last.substr(0, last.find(';'));
    return std::string(last.substr(0, MAX_NAME));
}

bool make_unique_name(std::string& name) {
    while (find_buffer(name, false, 0) != nullptr) {
        char last = name.empty() ? '\0' : name.back();
        if (last >= '0' && last <= '8') {
            ++name.back();
        } else if (name.size() < MAX_NAME) {
            name += '0';
        } else {
            message("%%Can not make a unique buffer name from %s", name);
            return false;
        }
    }
    return true;
}

int prepare_cipher() {
    crypt_active = false;
    if (!current_buffer->has_mode(MODE_CRYPT)) return TRUE;
    // Writing the text in the clear would betray the user; reading it without
    // deciphering would give nonsense.
    message("%%CRYPT mode is not available: the file was not read or written");
    return FALSE;
}

int read_in(std::string_view file_name, bool lock) {
    if (!name_fits(file_name)) return FALSE;
    std::string name(file_name);
    bool lock_refused = lock && lock_check(name) == ABORT;

    Buffer* b = current_buffer;
    int status = clear_buffer(b);
    if (status != TRUE) return status;
    b->flags &= static_cast<std::uint8_t>(~(BUF_INVISIBLE | BUF_CHANGED));
    b->file_name = name;
    b->crlf = false;
    run_hook(readhook);
    status = prepare_cipher();
    if (status != TRUE) return status;

    term->key_close();
    int opened = open_for_read(name);
    bool io_error = false;
    if (opened == FIO_NOT_FOUND) {
        message("[New file]");
    } else if (opened != FIO_SUCCESS) {
        // It exists but cannot be read: an empty buffer must not be saved over it.
        io_error = true;
        b->modes |= MODE_VIEW;
    } else {
        message("[Reading file]");
        bool out_of_memory = false;
        std::int32_t count = 0;
        std::string_view line;
        int s;
        while ((s = read_line(line)) == FIO_SUCCESS) {
            if (append_line(b, line) != TRUE) {
                out_of_memory = true;
                break;
            }
            if (count == 0) b->crlf = last_line_end() == END_CRLF;
            ++count;
        }
        io_error = s == FIO_ERROR;
        out_of_memory = out_of_memory || s == FIO_NO_MEMORY;
        close_file();
        if (!io_error && ::access(name.c_str(), W_OK) != 0) b->modes |= MODE_VIEW;
        if (io_error || out_of_memory) b->flags |= BUF_TRUNCATED;
        message("%s", summary(io_error, out_of_memory, "Read", count));
        update(true);
    }
    term->key_open();
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (w->buffer != b) continue;
        w->top_line = w->point_line = b->first_line();
        w->point_offset = 0;
        unset_marks(w);
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    }
    if (lock_refused) {
        b->modes |= MODE_VIEW;
        redraw_mode_lines();
    }
    return (opened != FIO_SUCCESS || io_error) ? FALSE : TRUE;
}

int get_file(std::string_view file_name, bool lock) {
    if (!name_fits(file_name)) return FALSE;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) {
        if ((b->flags & BUF_INVISIBLE) != 0 || b->file_name.view() != file_name) continue;
        switch_buffer(b);
        Window* w = current_window;
        TextLine* top = w->point_line;
        for (int i = w->rows / 2; i > 0 && top->prev != b->header; --i) top = top->prev;
        w->top_line = top;
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
        message("[Old buffer]");
        return TRUE;
    }

    std::string name = make_buffer_name(file_name);
    while (find_buffer(name, false, 0) != nullptr) {
        if (!make_unique_name(name)) return FALSE;
        if (from_command_line) break;
        std::string prompt = "Buffer name[" + name + "]: ";
        std::string reply;
        int status = ask_reply(prompt, reply, NAME_REPLY_SIZE);
        if (status == ABORT) return ABORT;
        if (reply.empty()) {
            name = make_buffer_name(file_name);
            if (!make_unique_name(name)) return FALSE;
        } else {
            name = reply;
        }
    }
    Buffer* b = find_buffer(name, true, 0);
    if (b == nullptr) {
        message("Cannot create buffer");
        return FALSE;
    }
    // Without room for a screen of its own the buffer opens where it is.
    if (newscreen) show_buffer_on_own_screen(b);
    switch_buffer(b);
    return read_in(file_name, lock);
}

int write_out(std::string_view file_name, std::string_view mode) {
    run_hook(writehook);
    int status = prepare_cipher();
    if (status != TRUE) return status;
    term->key_close();
    message("[Writing...]");
    std::int32_t count = 0;
    status = write_buffer_lines(current_buffer, file_name, mode, count);
    if (status == TRUE) {
        std::string text = "[Wrote " + std::to_string(count) + (count > 1 ? " lines]" : " line]");
        message("%s", text);
    }
    term->key_open();
    return status;
}

int insert_file(std::string_view file_name) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    b->flags |= BUF_CHANGED;
    b->flags &= static_cast<std::uint8_t>(~BUF_INVISIBLE);
    std::string name(file_name);
    int opened = open_for_read(name);
    if (opened == FIO_NOT_FOUND) {
        message("[No such file]");
        return FALSE;
    }
    if (opened != FIO_SUCCESS) return FALSE;
    message("[Inserting file]");
    int status = prepare_cipher();
    if (status != TRUE) {
        close_file();
        return status;
    }

    TextLine* held = w->point_line;
    TextLine* before = held->prev;
    // Where the inserted lines begin, for the undo record.
    std::int32_t held_number = line_number(b, held);
    std::int64_t inserted_chars = 0;
    w->point_line = before;
    w->point_offset = 0;
    std::array<bool, NMARKS> moved{};
    for (int i = 0; i < NMARKS; ++i) {
        if (w->mark_line[i] != held) continue;
        moved[i] = true;
        w->mark_line[i] = before;
        w->mark_offset[i] = 0;
    }

    bool out_of_memory = false;
    std::int32_t count = 0;
    std::string_view text;
    int s;
    while ((s = read_line(text)) == FIO_SUCCESS) {
        TextLine* line = line_alloc(static_cast<std::int32_t>(text.size()));
        if (line == nullptr) {
            out_of_memory = true;
            break;
        }
        if (!text.empty()) std::memcpy(line->text(), text.data(), text.size());
        TextLine* after = w->point_line;
        line->prev = after;
        line->next = after->next;
        after->next->prev = line;
        after->next = line;
        w->point_line = line;
        ++count;
        inserted_chars += static_cast<std::int64_t>(text.size()) + 1;
    }
    bool io_error = s == FIO_ERROR;
    out_of_memory = out_of_memory || s == FIO_NO_MEMORY;
    close_file();
    // The lines were linked in here, not through the primitives.
    line_index_reset(b);
    // The whole lines went in before the point's line: one record of the
    // characters inserted there, line ends included, undoes them exactly.
    if (count > 0) {
        if (inserted_chars <= INT32_MAX)
            undo_record_at(UNDO_ISTR, static_cast<std::int32_t>(inserted_chars), {}, held_number,
                           0);
        else
            undo_discard(b);
    }
    for (int i = 0; i < NMARKS; ++i)
        if (moved[i]) w->mark_line[i] = before->next;

    if (io_error || out_of_memory) b->flags |= BUF_TRUNCATED;
    message("%s", summary(io_error, out_of_memory, "Inserted", count));

    w->point_line = w->point_line->next;
    w->point_offset = 0;
    w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    b->point_line = w->point_line;
    b->point_offset = w->point_offset;
    b->mark_line = w->mark_line;
    b->mark_offset = w->mark_offset;
    b->first_column = w->first_column;
    return io_error ? FALSE : TRUE;
}

int read_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string name = file_name_reply("Read file");
    if (name.empty()) return FALSE;
    return read_in(name, true);
}

int insert_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    std::string name = file_name_reply("Insert file");
    if (name.empty()) return FALSE;
    TextLine* before = current_window->point_line->prev;
    int status = insert_file(std::string_view(name));
    if (yankflag) {
        current_window->point_line = before->next;
        current_window->point_offset = 0;
    }
    return status;
}

int find_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string name = file_name_reply("Find file");
    if (name.empty()) return FALSE;
    return get_file(name, true);
}

int view_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string name = file_name_reply("View file");
    if (name.empty()) return FALSE;
    int status = get_file(name, false);
    if (status == TRUE) {
        current_window->buffer->modes |= MODE_VIEW;
        redraw_mode_lines();
    }
    return status;
}

int write_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string name = file_name_reply("Write file: ");
    if (name.empty()) return FALSE;
    int status = write_out(name, "w");
    if (status == TRUE) {
        current_buffer->file_name = name;
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        redraw_mode_lines();
    }
    return status;
}

int append_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string name = file_name_reply("Append file: ");
    if (name.empty()) return FALSE;
    int status = write_out(name, "a");
    if (status == TRUE) {
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        redraw_mode_lines();
    }
    return status;
}

int save_file(int /*f*/, int /*n*/) {
    Buffer* b = current_buffer;
    if (b->has_mode(MODE_VIEW)) return refuse_in_view();
    if ((b->flags & BUF_CHANGED) == 0) return TRUE;
    if (b->file_name.empty()) {
        message("No file name");
        return FALSE;
    }
    for (auto [flag, question] : {std::pair{BUF_TRUNCATED, "Truncated file..write it out"},
                                  std::pair{BUF_NARROWED, "Narrowed Buffer..write it out"}}) {
        if ((b->flags & flag) != 0 && ask_yes_no(question) != TRUE) {
            message("[Aborted]");
            return FALSE;
        }
    }
    int status = write_out(b->file_name.view(), "w");
    if (status == TRUE) {
        b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        redraw_mode_lines();
    }
    return status;
}

int change_file_name(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string reply;
    int status = ask_reply("Name: ", reply, FILE_REPLY_SIZE);
    if (status == ABORT) return ABORT;
    current_buffer->file_name = status == TRUE ? reply : std::string();
    redraw_mode_lines();
    current_buffer->modes &= ~MODE_VIEW;
    return TRUE;
}

int show_files(int /*f*/, int /*n*/) {
    std::string pattern;
    if (ask_reply("Directory to show: ", pattern, 127) == ABORT) return ABORT;
    Buffer* list = find_buffer("File List", true, BUF_INVISIBLE);
    if (list == nullptr || clear_buffer(list) != TRUE) {
        message("Can not display file list");
        return FALSE;
    }
    message("[Building File List]");
    for (auto entry = first_directory_entry(pattern); entry; entry = next_directory_entry())
        if (append_line(list, *entry) != TRUE) return FALSE;
    popup_buffer(list);
    message_erase();
    return TRUE;
}

int quick_exit(int f, int n) {
    Buffer* previous = current_buffer;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) {
        if ((b->flags & BUF_CHANGED) == 0 || (b->flags & BUF_INVISIBLE) != 0) continue;
        // Only the pointer moves: save-file writes current_buffer.
        current_buffer = b;
        message("[Saving %s]", b->file_name.view());
        message_putc('\n');
        int status = save_file(f, n);
        if (status != TRUE) {
            current_buffer = previous;
            return status;
        }
    }
    // The exit hook may cancel the exit: leave the editor as it was.
    current_buffer = previous;
    exit_kelva(f, n);
    return TRUE;
}

void reset_file_commands_state() {
    newscreen = false;
    reset_file_io_state();
    reset_save_state();
    reset_emergency_state();
}

}  // namespace kelva
