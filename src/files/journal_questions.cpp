// What the user is asked and shown when a journal is found for a file just
// opened: whether to recover it, and the changes that cannot be applied.

#include <algorithm>
#include <utility>

#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/journal_internal.h"
#include "text/buffers.h"
#include "text/lines.h"

namespace kelva {

namespace journal_detail {

namespace {

// The text of a record as a readable line: line breaks as "\n", a backslash
// doubled.
std::string readable_text(const JournalRecord& r) {
    std::string out = "\"";
    std::size_t next_break = 0;
    for (std::size_t i = 0; i < r.text.size(); ++i) {
        if (next_break < r.breaks.size() && r.breaks[next_break] == i) {
            out += "\\n";
            ++next_break;
        } else if (r.text[i] == '\\' || r.text[i] == '"') {
            out += '\\';
            out += r.text[i];
        } else {
            out += r.text[i];
        }
    }
    return out + "\"";
}

// The changes of a journal that cannot be applied, listed one a line in a
// pop-up buffer, so that the user can make them by hand; false when the
// buffer cannot be made.
bool list_changes(const JournalInfo& info, const JournalContents& contents,
                  const std::string& name) {
    Buffer* list = find_buffer(name, true, BUF_INVISIBLE);
    if (list == nullptr || clear_buffer(list) != TRUE) return false;
    auto add = [list](const std::string& line) { return append_line(list, line) == TRUE; };
    add("Unsaved changes to " + info.header.path + " from " + date_text(info.header.time) +
        ", made to its text as it was then;");
    add("the file has changed since, so they are not applied. They stay in the journal");
    add(info.file + " until " + std::string(current_buffer->name.view()) + " is saved.");
    add("");
    for (const JournalRecord& r : contents.records) {
        std::string where =
            "line " + std::to_string(r.line_no) + ", column " + std::to_string(r.offset + 1) + ": ";
        bool ok = true;
        if (r.kind == JOURNAL_INSERT)
            ok = add(where + "insert " + readable_text(r));
        else if (r.kind == JOURNAL_DELETE)
            ok = add(where + "delete " + std::to_string(r.count < 0 ? -r.count : r.count) +
                     (r.count < 0 ? " characters before it" : " characters"));
        else if (r.kind == JOURNAL_ENDING)
            ok = add("line " + std::to_string(r.line_no) +
                     (r.count == END_NONE ? ": the last line, without a line end"
                                          : ": the last line, with a line end"));
        if (!ok) return false;
    }
    if (contents.end == JournalEnd::DAMAGED) add("(the journal's later records could not be read)");
    list->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    // In a window of its own beside the file's, without waiting for a key:
    // this comes while a file is being opened.
    bool wait = std::exchange(popflag, false);
    int shown = popup_buffer(list);
    popflag = wait;
    return shown == TRUE;
}

}  // namespace

}  // namespace journal_detail

using journal_detail::absolute;
using journal_detail::date_text;
using journal_detail::has_kind;
using journal_detail::hash_of;
using journal_detail::keep_journal;
using journal_detail::list_changes;
using journal_detail::read_journal;
using journal_detail::recover_beside;
using journal_detail::recover_into_current;
using journal_detail::same_stamp;
using journal_detail::unused_buffer_name;

int offer_recovery(bool ask) {
    Buffer* b = current_buffer;
    if (restricted_mode || b->file_name.empty()) return FALSE;
    std::string path = absolute(b->file_name.view());
    std::vector<JournalInfo> found = find_journals(false);
    // The newest first: a journal begun on a recovered text holds that of an
    // older one it was recovered from.
    std::ranges::stable_sort(found, [](const JournalInfo& x, const JournalInfo& y) {
        return x.header.time > y.header.time;
    });
    for (const JournalInfo& info : found) {
        if (!info.problem.empty() || info.header.path != path || info.owner_alive) continue;
        JournalContents contents = read_journal(info.file, false, nullptr);
        if (contents.end == JournalEnd::NOT_A_JOURNAL) continue;
        if (ask) {
            std::string question = "Recover unsaved changes to " + std::string(b->name.view()) +
                                   " from " + date_text(info.header.time);
            if (info.other_host) question += " (host " + info.header.host + ")";
            int answer = ask_yes_no(question);
            if (answer != TRUE) {
                message("[The changes are kept: kelva --recover %s recovers them]",
                        b->file_name.view());
                return FALSE;
            }
        }
        // A snapshot makes the text whatever the file holds now; otherwise the
        // changes go onto the file only when it holds the text they start from.
        if (has_kind(contents.records, JOURNAL_SNAPSHOT) || hash_of(b) == info.header.text_hash)
            return recover_into_current(info, contents, false);
        bool stamp_same = same_stamp(info.header);
        if (has_kind(contents.records, JOURNAL_BASE)) {
            // The file changed since: the recovered text, from the journal's
            // copy of the text the changes start from, goes into a buffer of
            // its own.
            int status = recover_beside(info, contents, false);
            std::string name(current_buffer->name.view());
            if (stamp_same)
                message(
                    "[The changes do not start from the text of %s; the recovered text is in %s]",
                    b->file_name.view(), name);
            else
                message("[%s changed on disk since; the recovered text is in %s]",
                        b->file_name.view(), name);
            return status;
        }
        // Nothing to replay them onto: they are kept, and shown.
        std::string name = unused_buffer_name(b, "changes");
        if (!list_changes(info, contents, name)) {
            message("[%s changed on disk since; its changes cannot be applied to it and are kept]",
                    b->file_name.view());
            return FALSE;
        }
        keep_journal(b, info.file, true);
        message(
            "[%s changed on disk since; its changes cannot be applied to it: they are kept, "
            "and listed in %s]",
            b->file_name.view(), name);
        return FALSE;
    }
    return FALSE;
}

}  // namespace kelva
