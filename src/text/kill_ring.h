// The ring of 16 kills. Forward kills append to the current kill, backward
// kills prepend, so a run of kill commands builds one text in buffer order.
// Each kill is a chain of chunks of KILL_CHUNK places; backward kills fill the
// head chunk from its end. A large block of text killed at once (more than
// KILL_BLOCK characters past what the current chunk has room for) gets one
// chunk of exactly its size instead, made full, so that the chain holds it
// with no overhead and the next character killed starts a new chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

constexpr int NUM_KILLS = 16;
constexpr int KILL_CHUNK = 250;
constexpr std::size_t KILL_BLOCK = 64 * KILL_CHUNK;

struct KillChunk {
    KillChunk* next;
    std::int32_t size;  // its places: KILL_CHUNK, or a block's length
    // Holders: the slot, and the undo record that shares a block's text.
    std::int32_t refs;

    // The places, right after the record.
    char* text() { return reinterpret_cast<char*>(this + 1); }
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};

struct KillSlot {
    KillChunk* head = nullptr;
    KillChunk* tail = nullptr;
    int skip = 0;                // free places at the start of the head chunk
    int tail_used = KILL_CHUNK;  // places used in the tail chunk; KILL_CHUNK or more: full
};

struct KillRing {
    std::array<KillSlot, NUM_KILLS> slots;
    int current = 0;
};

enum KillDirection { KILL_FORWARD, KILL_BACKWARD };

extern KillRing kill_ring;
extern int yank_count;  // characters inserted by the last repetition of the last yank
extern bool yankflag;   // $yankflag: yank leaves the point at the start of the text
// Counts the additions to any kill, so that whoever passes the kills on
// (the terminal's clipboard) can tell when there is something new.
extern std::uint64_t kill_changes;

// Starts a new kill in the next slot, losing the oldest.
void kill_start();
// Empties the current slot.
void kill_clear();
int kill_insert(KillDirection direction, int c);
// Appends (forward) or prepends (backward) a whole text, as a run of
// kill_insert calls would, filling the chunks a block at a time; with no
// memory for all of it, nothing is added and the result is FALSE.
int kill_insert_text(KillDirection direction, std::string_view text);
// A large block of text killed at once can be written straight into a chunk
// of its own that the deletion's undo record shares, instead of being copied
// into the ring. True when a kill of n characters now would take such a chunk
// with nothing of it going into the chunk before.
bool kill_takes_block(KillDirection direction, std::size_t n);
// A chunk of n places, full, held by the caller; nullptr (reported) when
// memory runs out.
KillChunk* kill_block_new(std::size_t n);
// Appends or prepends the caller's filled block to the current slot, which
// takes over the caller's hold.
void kill_insert_block(KillDirection direction, KillChunk* block);
void kill_chunk_hold(KillChunk* chunk);
// Frees the chunk when it was the last hold.
void kill_chunk_release(KillChunk* chunk);
// The text of a slot (the current one by default).
std::string kill_text(int slot = -1);

// Reads the current slot's text in pieces, without gathering it first.
class KillReader {
public:
    KillReader();
    std::size_t size() const { return size_; }
    // Copies n characters from the offset on; the offsets of successive calls
    // do not go back.
    void copy(std::size_t from, std::size_t n, char* dest);
    // The offsets of the "\r" characters: the line breaks.
    std::vector<std::uint32_t> breaks() const;

private:
    const KillSlot& slot_;
    std::size_t size_ = 0;
    const KillChunk* chunk_ = nullptr;  // the chunk holding offset chunk_start_
    std::size_t chunk_start_ = 0;       // the text offset of the chunk's first character used
};

void reset_kill_state();

}  // namespace kelva
