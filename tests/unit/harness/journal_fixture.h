// An in-process editor whose journals go to a directory of the test's own,
// with the steps of a crash and of the next editor's recovery.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "files/file_commands.h"
#include "files/journal.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {

// An editor whose journals go to a directory of the test's own.
struct JournalFixture {
    TempDir dir;
    std::string state = dir.file("state");
    std::string saved_state;
    TestEditor ed;
    JournalFixture() {
        if (const char* old = std::getenv("XDG_STATE_HOME")) saved_state = old;
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        journal_install();
    }
    ~JournalFixture() {
        reset_journal_state();
        if (saved_state.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
    }
    // Forgets the open journals without removing them, as a killed editor does.
    void crash() {
        journal_flush(false);
        reset_journal_state();
    }
    // The file opened again by the next editor, which is told yes when it
    // asks about a journal: the text it shows, the name of its buffer and its
    // message.
    struct Reopened {
        std::string text, name, message;
    };
    Reopened reopen(const std::string& file) {
        TestEditor again;
        journal_install();
        again.terminal().type("y");
        EXPECT_EQ(get_file(file, true), TRUE);
        return {text_of_current(), std::string(current_buffer->name.view()), again.message()};
    }
    // A crash, then the file opened again with its journal recovered: the
    // text it shows and the name of its buffer.
    std::pair<std::string, std::string> crash_and_recover(const std::string& file) {
        crash();
        Reopened r = reopen(file);
        EXPECT_NE(r.message.find("[Recovered"), std::string::npos) << r.message;
        return {r.text, r.name};
    }
    std::string text_of_current() {
        std::string out;
        for (const TextLine* lp = current_buffer->header->next; lp != current_buffer->header;
             lp = lp->next) {
            out.append(lp->text(), static_cast<std::size_t>(lp->used));
            out += line_end_bytes(lp->end);
        }
        return out;
    }
};

}  // namespace kelva
