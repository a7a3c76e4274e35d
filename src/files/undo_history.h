// Undo that outlives the session: when a buffer is saved, its undo history is
// kept in a file of the state directory (beside the journals), owner-only and
// written whole or not at all, within a size bound with the oldest commands
// dropped first. Reading the same file again, with the same text, brings the
// history back. CRYPT buffers keep none.
//
// The history file is outside input: one that does not read back whole and
// consistent is ignored with a message, never applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelva {

struct Buffer;
struct UndoRecord;

extern bool undokeep;  // $undokeep: keep undo histories across sessions

// At most this many bytes of history are kept for one file.
constexpr std::size_t UNDO_HISTORY_LIMIT = 8u << 20;
// The histories of at most this many files are kept, the most recently saved.
constexpr std::size_t MAX_KEPT_HISTORIES = 500;

// The history file's bytes for a stack (newest first) over a text with this
// hash, for the file at path; whole commands are dropped from the oldest end
// until it fits in limit bytes.
std::string encode_undo_history(const UndoRecord* top, std::uint64_t text_hash,
                                std::string_view path, std::size_t limit = UNDO_HISTORY_LIMIT);

struct DecodedHistory {
    bool ok = false;            // read back whole; top and count are valid
    bool other_text = false;    // whole, but for another text or file: not an error
    std::string problem;        // why it cannot be used (empty when ok or other_text)
    UndoRecord* top = nullptr;  // owned by the caller when ok
    std::int32_t count = 0;
};

// Reads a history file's bytes; applies only to a text with this hash at path.
DecodedHistory decode_undo_history(std::string_view bytes, std::uint64_t text_hash,
                                   std::string_view path);

// The hash of the buffer's text as a save writes it, lines and their endings.
std::uint64_t undo_history_text_hash(const Buffer* buffer);
// Where the history of the file at path is kept (empty without a state directory).
std::string undo_history_path(std::string_view path);

// After the buffer was saved: keeps its history (or removes an old one when
// it has none).
void undo_history_keep(Buffer* buffer);
// After the buffer's file was read whole: gives it back its kept history.
// The hash of the text as read, when the reading took it, spares hashing
// the lines again.
void undo_history_restore(Buffer* buffer, std::optional<std::uint64_t> text_hash = std::nullopt);

void reset_undo_history_state();

}  // namespace kelva
