// The file commands: files into buffers and buffers back into files.
#include "files/file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/arguments.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/directory.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/cipher.h"
#include "files/emergency.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/locks.h"
#include "files/places.h"
#include "files/save.h"
#include "files/undo_history.h"
#include "syntax/buffer_language.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/state.h"
#include "text/undo.h"

namespace kelva {

bool newscreen = false;

namespace {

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
    message("%%File name too long");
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

namespace {

// The place of `taken` in the names that make_unique_name tries from `name`
// (the name itself, then a last digit counted up, or a digit added after a
// 9: "a", "a0" ... "a9", "a90" ...), or -1 when it is none of them.
long place_among_tries(std::string_view name, std::string_view taken) {
    bool digit_end = !name.empty() && name.back() >= '0' && name.back() <= '8';
    std::string_view base = digit_end ? name.substr(0, name.size() - 1) : name;
    if (taken.size() < base.size() || taken.substr(0, base.size()) != base) return -1;
    std::string_view rest = taken.substr(base.size());
    if (rest.empty()) return digit_end ? -1 : 0;
    char c = rest.back();
    if (c < '0' || c > '9') return -1;
    std::string_view nines = rest.substr(0, rest.size() - 1);
    if (nines.find_first_not_of('9') != std::string_view::npos) return -1;
    auto k = static_cast<long>(nines.size());
    if (!digit_end) return 1 + 10 * k + (c - '0');
    int first = name.back() - '0';
    if (k == 0) return c - '0' >= first ? c - '0' - first : -1;
    return (10 - first) + 10 * (k - 1) + (c - '0');
}

// The name tried after this one; false (with a message) when there is none.
bool next_try(std::string& name) {
    char last = name.empty() ? '\0' : name.back();
    if (last >= '0' && last <= '8') {
        ++name.back();
    } else if (name.size() < MAX_NAME) {
        name += '0';
    } else {
        message("%%Can not make a unique buffer name from %s", name);
        return false;
    }
    return true;
}

bool first_free_try(std::string& name);

}  // namespace

bool make_unique_name(std::string& name) {
    // The names tried last time from the same name that were taken are taken
    // still unless a name was given up since: go on from the first one that
    // was free then (the n-th file of one base name tries one or two names).
    static std::string hint_from;
    static std::string hint_to;
    static std::uint64_t hint_released = 0;
    if (!hint_from.empty() && hint_from == name && hint_released == buffer_names_released()) {
        name = hint_to;
        while (find_buffer(name, false, 0) != nullptr) {
            if (!next_try(name)) return false;
        }
        hint_to = name;
        return true;
    }
    std::string from = name;
    if (!first_free_try(name)) return false;
    hint_from = from;
    hint_to = name;
    hint_released = buffer_names_released();
    return true;
}

namespace {

bool first_free_try(std::string& name) {
    // One walk down the buffer list notes which of the names to be tried are
    // taken; n buffers take at most n of the first n + 1 tries.
    std::size_t count = 0;
    for (const Buffer* b = buffer_list; b != nullptr; b = b->next) ++count;
    std::vector<bool> taken(count + 1, false);
    for (const Buffer* b = buffer_list; b != nullptr; b = b->next) {
        long place = place_among_tries(name, b->name.view());
        if (place >= 0 && static_cast<std::size_t>(place) <= count)
            taken[static_cast<std::size_t>(place)] = true;
    }
    std::size_t free_place = 0;
    while (taken[free_place]) ++free_place;
    for (std::size_t i = 0; i < free_place; ++i)
        if (!next_try(name)) return false;
    return true;
}

}  // namespace

int ask_encryption_key(Buffer* b) {
    std::string reply;
    // Room for the longest key first, so that no copy is left behind by growing.
    reply.reserve(MAX_CIPHER_KEY + 1);
    int status;
    {
        // The key is not echoed, and echo comes back however the prompt ends.
        struct NoEcho {
            bool echo = disinp;
            NoEcho() { disinp = false; }
            ~NoEcho() { disinp = echo; }
        } no_echo;
        status = ask_reply("Encryption String: ", reply, MAX_CIPHER_KEY + 1);
    }
    if (status == TRUE) {
        CipherKey* key = make_cipher_key(reply);
        if (key == nullptr)
            status = FALSE;
        else
            set_buffer_key(b, key);
    }
    wipe_text(reply);
    if (status == TRUE) message(" ");
    if (status == FALSE) message("[No key given: the key is unchanged]");
    return status;
}

int prepare_cipher(CipherKey*& key) {
    key = nullptr;
    Buffer* b = current_buffer;
    if (!b->has_mode(MODE_CRYPT)) return TRUE;
    if (b->crypt_key == nullptr) {
        int status = ask_encryption_key(b);
        if (status != TRUE) return status;
    }
    key = b->crypt_key;
    return TRUE;
}

int read_in(std::string_view file_name, bool lock) {
    if (!name_fits(file_name)) return FALSE;
    std::string name(file_name);
    bool lock_refused = lock && lock_check(name) == ABORT;

    Buffer* b = current_buffer;
    int status = clear_buffer(b);
    if (status != TRUE) return status;
    b->flags &= static_cast<std::uint8_t>(~(BUF_INVISIBLE | BUF_CHANGED));
    // The same name again is no change: the index of buffers by file stays in step.
    if (b->file_name.view() != name) b->file_name = name;
    b->line_end = END_LF;
    run_hook(readhook);
    CipherKey* key = nullptr;
    status = prepare_cipher(key);
    if (status != TRUE) return status;
    bool crypt = key != nullptr;

    // A save of the file that did not finish is dealt with before the file is
    // read, since putting its old text back changes what is read; only under
    // a lock of its own, since another editor may be saving it now.
    std::string unfinished = settle_unfinished_saves(name, lock && holds_lock(name));
    // Taken before the read, so that a change made during it is noticed too.
    b->disk = file_stamp(name);
    term->key_close();
    FileReader reader;
    int opened = reader.open(name, key);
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
        bool ends[4] = {false, false, false, false};  // the kinds of line end found
        // Hashed as it is read, for the journal of its first change.
        TextHash hash;
        if (journal_enabled) reader.hash_lines(&hash);
        {
            PackedLines packed(reader.file_size());
            while ((s = reader.read_line(line)) == FIO_SUCCESS) {
                // Each line keeps its own ending; lines typed later take the first one's.
                LineEnd end = reader.last_line_end();
                TextLine* made = packed_line_alloc(line, end);
                if (made == nullptr) {
                    out_of_memory = true;
                    break;
                }
                append_made_line(b, made);
                ends[end] = true;
                if (count == 0 && end != END_NONE) b->line_end = end;
                ++count;
            }
        }
        line_end_kinds_known(b, ends);
        if (journal_enabled && s == FIO_EOF && !out_of_memory) journal_text_read(b, hash);
        io_error = s == FIO_ERROR;
        out_of_memory = out_of_memory || s == FIO_NO_MEMORY;
        reader.close();
        if (io_error && crypt && reader.refused()) {
            // Text that is not authentic is not shown at all; the empty
            // buffer must not be saved over the file.
            clear_buffer(b);
            b->modes |= MODE_VIEW;
            message("[Wrong key or damaged file]");
        } else {
            if (!io_error && ::access(name.c_str(), W_OK) != 0) b->modes |= MODE_VIEW;
            if (io_error || out_of_memory) b->flags |= BUF_TRUNCATED;
            std::string text = summary(io_error, out_of_memory, "Read", count);
            if (crypt && reader.found_plain())
                text.insert(text.size() - 1, ", in plain text: it will be enciphered when saved");
            // Edited as plain text and saved, an enciphered file would be lost.
            if (!crypt && file_is_enciphered(name)) {
                b->modes |= MODE_VIEW;
                text.insert(text.size() - 1, ": the file is enciphered; read it in CRYPT mode");
            }
            message("%s", text);
            if (!unfinished.empty()) message("%s", unfinished);
            // Yesterday's changes come back with the text they led to.
            if (!crypt && !io_error && !out_of_memory)
                undo_history_restore(b, journal_enabled && s == FIO_EOF
                                            ? std::optional<std::uint64_t>(hash.value())
                                            : std::nullopt);
        }
        update(true);
    }
    term->key_open();
    // The language, from the name and the first line alone.
    detect_buffer_language(b);
    // A key not derived yet (a file read in the clear, or none at all) is
    // derived now, so that an emergency copy of the buffer can be enciphered.
    if (crypt) {
        if (opened == FIO_SUCCESS && !reader.found_plain())
            cipher_salt_read_from(b->crypt_key, name);
        cipher_key_ready(b->crypt_key);
    }
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (w->buffer != b) continue;
        w->top_line = w->point_line = b->first_line();
        w->point_offset = 0;
        unset_marks(w);
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    }
    if (opened == FIO_SUCCESS && !io_error) restore_place(b);
    if (lock_refused) {
        b->modes |= MODE_VIEW;
        redraw_mode_lines();
    }
    // Changes that a killed editor left in its journal for this file.
    if (!io_error && !b->has_mode(MODE_VIEW)) offer_recovery(!recover_without_asking);
    return (opened != FIO_SUCCESS || io_error) ? FALSE : TRUE;
}

namespace {

// What a file name leads to, for telling whether two names are one file: the
// file's device and inode when it exists, and in any case its absolute path
// with links, "." and ".." resolved as far as the path exists (all that tells
// a file not made yet from another).
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;
};

FileIdentity identity_of(std::string_view file_name) {
    FileIdentity id;
    std::string name(file_name);
    struct stat st {};
    if (!name.empty() && ::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = static_cast<std::uint64_t>(st.st_dev);
        id.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    if (name.empty()) return id;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(name, error);
    if (error) return id;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    id.path = (error ? absolute.lexically_normal() : resolved).string();
    return id;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists || b.exists)
        return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    return !a.path.empty() && a.path == b.path;
}

std::string inode_key(const FileIdentity& id) {
    return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

// The buffers by the files they hold, so that finding a file does not walk
// every buffer: by the name as given, by the resolved path and by device and
// inode, the last two as they were when the buffer was entered. Right while
// no file name changed since it was last brought up to date
// (file_name_changes); made again from the buffer list otherwise. An entry
// names its buffer too, so that one of a buffer deleted since is never
// followed: its name no longer leads to it. What the disk says may have
// changed since an entry was made, so a buffer found by path or inode is
// taken only when its file is the one asked for now.
struct FileEntry {
    Buffer* buffer;
    std::string buffer_name;
};
std::unordered_multimap<std::string, FileEntry> buffers_by_file;
std::unordered_multimap<std::string, FileEntry> buffers_by_path;
std::unordered_multimap<std::string, FileEntry> buffers_by_inode;
std::uint64_t file_index_changes = 0;
bool file_index_made = false;

void index_buffer(Buffer* b, const FileIdentity& id) {
    FileEntry entry{b, b->name.str()};
    buffers_by_file.emplace(b->file_name.str(), entry);
    if (!id.path.empty()) buffers_by_path.emplace(id.path, entry);
    if (id.exists) buffers_by_inode.emplace(inode_key(id), entry);
}

void make_file_index() {
    buffers_by_file.clear();
    buffers_by_path.clear();
    buffers_by_inode.clear();
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if (!b->file_name.empty()) index_buffer(b, identity_of(b->file_name.view()));
    file_index_changes = file_name_changes;
    file_index_made = true;
}

bool file_index_in_step() { return file_index_made && file_index_changes == file_name_changes; }

bool entry_is_current(const FileEntry& e) {
    return find_buffer(e.buffer_name, false, 0) == e.buffer;
}

using FileIndex = std::unordered_multimap<std::string, FileEntry>;

// The visible buffers an index has under the key that pass the test; false
// when an entry was found out of date.
template <typename Test>
bool gather(const FileIndex& index, const std::string& key, Test test,
            std::vector<Buffer*>& holding) {
    auto [from, to] = index.equal_range(key);
    for (auto it = from; it != to; ++it) {
        Buffer* b = it->second.buffer;
        if (!entry_is_current(it->second)) return false;
        if ((b->flags & BUF_INVISIBLE) != 0 || b->file_name.empty() || !test(b)) continue;
        if (std::find(holding.begin(), holding.end(), b) == holding.end()) holding.push_back(b);
    }
    return true;
}

Buffer* first_in_list(const std::vector<Buffer*>& holding) {
    if (holding.size() <= 1) return holding.empty() ? nullptr : holding.front();
    // Several buffers hold the file: the first in the list wins.
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if (std::find(holding.begin(), holding.end(), b) != holding.end()) return b;
    return nullptr;
}

// The first buffer in list order that holds the file under this very name and
// is not invisible; nullptr when there is none. false when the index was
// found out of date.
bool named_holder(std::string_view file_name, Buffer*& found) {
    std::vector<Buffer*> holding;
    auto same_name = [&](const Buffer* b) { return b->file_name.view() == file_name; };
    if (!gather(buffers_by_file, std::string(file_name), same_name, holding)) return false;
    found = first_in_list(holding);
    return true;
}

// The same for a buffer whose file is this one under another spelling.
bool other_holder(const FileIdentity& id, Buffer*& found) {
    std::vector<Buffer*> holding;
    auto same_file = [&](const Buffer* b) {
        return same_identity(identity_of(b->file_name.view()), id);
    };
    if (!id.path.empty() && !gather(buffers_by_path, id.path, same_file, holding)) return false;
    if (id.exists && !gather(buffers_by_inode, inode_key(id), same_file, holding)) return false;
    found = first_in_list(holding);
    return true;
}

// The buffer that holds the file, whatever its name is spelt like: nullptr
// when there is none. The identity of the name, when it had to be taken, is
// left in id.
Buffer* buffer_holding(std::string_view file_name, std::optional<FileIdentity>& id) {
    if (!file_index_in_step()) make_file_index();
    for (int attempt = 0; attempt < 2; ++attempt) {
        Buffer* found = nullptr;
        if (!named_holder(file_name, found)) {
            // Deleted or renamed since: the index is made again.
            make_file_index();
            continue;
        }
        if (found != nullptr) return found;
        if (!id) id = identity_of(file_name);
        if (!other_holder(*id, found)) {
            make_file_index();
            continue;
        }
        return found;
    }
    return nullptr;
}

}  // namespace

Buffer* buffer_for_file(std::string_view file_name) {
    std::optional<FileIdentity> id;
    return buffer_holding(file_name, id);
}

bool refuse_file_of_another(const Buffer* b, std::string_view file_name) {
    if (file_name.empty()) return false;
    Buffer* holder = buffer_for_file(file_name);
    if (holder == nullptr || holder == b) return false;
    message("%%%s is already in buffer %s", file_name, holder->name.view());
    return true;
}

void give_file_name(Buffer* b, std::string_view file_name) {
    // When this is the only change of a file name since the index was made,
    // the index takes the buffer and stays in step; otherwise it is made
    // again next time.
    bool in_step = file_index_in_step();
    b->file_name = file_name;
    if (in_step && !b->file_name.empty()) {
        index_buffer(b, identity_of(file_name));
        file_index_changes = file_name_changes;
    }
}

int get_file(std::string_view file_name, bool lock) {
    if (!name_fits(file_name)) return FALSE;
    std::optional<FileIdentity> id;
    if (Buffer* b = buffer_holding(file_name, id)) {
        switch_buffer(b);
        Window* w = current_window;
        TextLine* top = w->point_line;
        for (int i = w->rows / 2; i > 0 && top->prev != b->header; --i) top = top->prev;
        w->top_line = top;
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
        message(disk_change(b->disk, file_stamp(b->file_name.view())) == DISK_SAME
                    ? "[Old buffer]"
                    : "[Old buffer; its file changed on disk since it was read]");
        return TRUE;
    }
    // The index is in step now; the one file name given below keeps it so.
    std::uint64_t changes = file_name_changes;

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
    std::string buffer_name = b->name.str();
    int status = read_in(file_name, lock);
    // When the file name read_in gave the new buffer was the only change of
    // any file name (no hook changed one), the index takes the buffer and
    // stays in step; otherwise it is made again next time. Reading does not
    // make a file that did not exist, so its identity is the one taken above.
    if (file_index_changes == changes && file_name_changes == changes + 1 &&
        find_buffer(buffer_name, false, 0) == b && b->file_name.view() == file_name) {
        index_buffer(b, id ? *id : identity_of(file_name));
        file_index_changes = file_name_changes;
    }
    return status;
}

int write_out(std::string_view file_name, std::string_view mode) {
    run_hook(writehook);
    Buffer* b = current_buffer;
    if (planted_link(file_name)) {
        message("%%Cannot write %s: it is another user's link in a shared directory", file_name);
        return FALSE;
    }
    // Saving over what another program wrote since, or over whatever the name
    // now leads to, is asked first.
    bool own_file = file_name == b->file_name.view() || buffer_for_file(file_name) == b;
    if (own_file && (mode.empty() || mode[0] != 'a')) {
        const char* question = nullptr;
        switch (disk_change(b->disk, file_stamp(file_name))) {
            case DISK_CHANGED:
                question = "File changed on disk since it was read; save anyway";
                break;
            case DISK_RELINKED:
                question = "File name now leads to another file; save anyway";
                break;
            default:
                break;
        }
        if (question != nullptr && ask_yes_no(question) != TRUE) {
            message("[Not written]");
            return FALSE;
        }
    }
    // A user who may write any file (root) is asked before writing one that
    // says it is read-only; others are refused when it is opened.
    if (writable_only_by_privilege(file_name)) {
        int answer = ask_yes_no("File is read-only; write it anyway");
        if (answer != TRUE) {
            message("[Not written]");
            return answer;
        }
    }
    CipherKey* key = nullptr;
    int status = prepare_cipher(key);
    if (status != TRUE) return status;
    if (key != nullptr && !cipher_salt_for(key, file_name)) return FALSE;
    term->key_close();
    message("[Writing...]");
    std::int32_t count = 0;
    status = write_buffer_lines(current_buffer, file_name, mode, count, key);
    if (status == TRUE && own_file) b->disk = file_stamp(file_name);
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
    // The cipher first: opening an enciphered file reads its header.
    CipherKey* key = nullptr;
    int status = prepare_cipher(key);
    if (status != TRUE) return status;
    FileReader reader;
    int opened = reader.open(name, key);
    if (opened == FIO_NOT_FOUND) {
        message("[No such file]");
        return FALSE;
    }
    if (opened != FIO_SUCCESS) return FALSE;
    message("[Inserting file]");

    // The lines are made as they are read and go in before the point's line
    // in one change at the end, through the primitive that tells the journal
    // and undo of it; a read that is refused puts nothing in.
    TextLine* held = w->point_line;
    std::vector<TextLine*> lines;
    struct Unplaced {
        std::vector<TextLine*>& lines;
        ~Unplaced() {
            for (TextLine* l : lines) line_release(l);
        }
    } unplaced{lines};
    bool out_of_memory = false;
    std::string_view text;
    int s;
    {
        PackedLines packed(reader.file_size());
        while ((s = reader.read_line(text)) == FIO_SUCCESS) {
            // The inserted lines keep their endings; the text after them needs one.
            LineEnd end = reader.last_line_end();
            TextLine* line =
                packed_line_alloc(text, end != END_NONE ? std::uint8_t{end} : b->line_end);
            if (line == nullptr) {
                out_of_memory = true;
                break;
            }
            lines.push_back(line);
        }
    }
    bool io_error = s == FIO_ERROR;
    out_of_memory = out_of_memory || s == FIO_NO_MEMORY;
    reader.close();
    bool refused = io_error && key != nullptr && reader.refused();
    if (refused) {
        for (TextLine* l : lines) line_release(l);
        lines.clear();
    }
    auto count = static_cast<std::int32_t>(lines.size());
    TextLine* first = lines.empty() ? held : lines.front();
    if (!lines.empty() && insert_lines(held, lines) != TRUE) return FALSE;
    // The window's marks on the point's line go to the start of the text inserted.
    for (int i = 0; i < NMARKS; ++i) {
        if (w->mark_line[i] != held) continue;
        w->mark_line[i] = first;
        w->mark_offset[i] = 0;
    }

    if (refused) {
        message("[Wrong key or damaged file]");
    } else {
        if (io_error || out_of_memory) b->flags |= BUF_TRUNCATED;
        message("%s", summary(io_error, out_of_memory, "Inserted", count));
    }

    w->point_line = held;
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
    // A second copy of a file another buffer holds would let the two
    // overwrite each other's saves: that buffer is the file's.
    if (Buffer* held = buffer_for_file(name); held != nullptr && held != current_buffer)
        return get_file(name, true);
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

namespace {

// Whether writing to the name would replace a file other than the one the
// buffer holds (the same file under another name is its own).
bool replaces_another_file(const Buffer* b, const std::string& name) {
    struct stat target {};
    if (::stat(name.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
    if (b->file_name.empty()) return true;
    struct stat own {};
    std::string own_name(b->file_name.view());
    if (::stat(own_name.c_str(), &own) != 0) return own_name != name;
    return own.st_dev != target.st_dev || own.st_ino != target.st_ino;
}

}  // namespace

int write_file(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string name = file_name_reply("Write file: ");
    if (name.empty()) return FALSE;
    // Two buffers with one file would overwrite each other's saves.
    if (refuse_file_of_another(current_buffer, name)) return FALSE;
    // A macro names its file on purpose; a typed name may be a slip.
    if (!from_command_line && replaces_another_file(current_buffer, name)) {
        int answer = ask_yes_no("File exists, overwrite");
        if (answer != TRUE) {
            message("[Not written]");
            return answer;
        }
    }
    int status = write_out(name, "w");
    if (status == TRUE) {
        current_buffer->file_name = name;
        detect_buffer_language(current_buffer);
        current_buffer->disk = file_stamp(name);
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        journal_buffer_saved(current_buffer);
        undo_history_keep(current_buffer);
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
    // A narrowed buffer needs no question: its whole text is written.
    if ((b->flags & BUF_TRUNCATED) != 0 && ask_yes_no("Truncated file..write it out") != TRUE) {
        message("[Aborted]");
        return FALSE;
    }
    int status = write_out(b->file_name.view(), "w");
    if (status == TRUE) {
        b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        journal_buffer_saved(b);
        undo_history_keep(b);
        redraw_mode_lines();
    }
    return status;
}

int change_file_name(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string reply;
    int status = ask_reply("Name: ", reply, FILE_REPLY_SIZE);
    if (status == ABORT) return ABORT;
    if (status == TRUE && refuse_file_of_another(current_buffer, reply)) return FALSE;
    current_buffer->file_name = status == TRUE ? reply : std::string();
    detect_buffer_language(current_buffer);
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

int set_encryption_key(int /*f*/, int /*n*/) { return ask_encryption_key(current_buffer); }

int quick_exit(int f, int n) {
    Buffer* previous = current_buffer;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) {
        if ((b->flags & BUF_CHANGED) == 0 || (b->flags & BUF_INVISIBLE) != 0) continue;
        // Only the pointer moves: save-file writes current_buffer.
        current_buffer = b;
        message("[Saving %s]", b->file_name.view());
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

void reset_file_commands_state() { newscreen = false; }

const StateReset file_commands_state_reset{Floor::FILES, "file commands",
                                           reset_file_commands_state};

}  // namespace kelva
