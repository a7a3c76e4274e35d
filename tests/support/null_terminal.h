// A terminal that draws nothing and delivers no keys, for running the editor
// where nobody looks at the screen: benchmarks and fuzz targets.
#pragma once

#include "terminal/terminal.h"

namespace kelva {

class NullTerminal : public Terminal {
public:
    int open() override {
        last_row = max_last_row = 23;
        cols = max_cols = 80;
        return 0;
    }
    int close() override { return 0; }
    void key_open() override {}
    void key_close() override {}
    int get_char() override { return 0; }
    int put_char(int) override { return 0; }
    int flush() override { return 0; }
    int move(int, int) override { return 0; }
    int erase_eol() override { return 0; }
    int erase_eop() override { return 0; }
    int clear_desk() override { return 0; }
    void beep() override {}
    int reverse(int) override { return 0; }
    int resolution(int) override { return 0; }
    int set_foreground(int) override { return 0; }
    int set_background(int) override { return 0; }
    int typeahead() override { return 0; }
};

}  // namespace kelva
