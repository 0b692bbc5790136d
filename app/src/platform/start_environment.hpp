// The environment the program was started with, kept for the programs it
// starts (update/bundle_files.hpp): the variables the program sets for the
// libraries it uses itself (menu/gtk_support.hpp) must not reach them, and
// what the user set must, as the user set it.
//
// The environment is only changed before any thread other than the main one
// runs: with the C library a change can move the whole table while another
// thread reads a variable. So `main` keeps the copy and then sets its own
// variables first thing, and nothing changes the environment after that.
#pragma once

#include <string>
#include <vector>

namespace zuvano {

// Keeps a copy of the environment as it is now, replacing one kept before.
void keep_start_environment();

// The kept copy, one "NAME=value" each in the environment's order; a copy of
// the environment as it is now when none was kept.
std::vector<std::string> start_environment();

}  // namespace zuvano
