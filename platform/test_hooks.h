#pragma once
// Settings that only the test builds of the programs read. The shipped programs are compiled without
// KALDO_TEST_HOOKS: in them every hook answers "not set", and the names of the hooks are not even in the
// files, so that nothing from outside (a link's variable, a parent's environment) can reach them. The
// build links each program with one of two libraries made from test_hooks.cc, with or without the
// definition.

#include <chrono>
#include <optional>

namespace kaldo {

class TPlatform;

// The time limit of one fetch that a test asks for through the environment the process started with
// (KALDO_TEST_FETCH_DEADLINE_MS, whole milliseconds from 1 to limit), or nullopt: not a test build, the
// variable unset, or a value that is not such a number.
std::optional<std::chrono::milliseconds> TestFetchDeadline(TPlatform& platform, std::chrono::milliseconds limit);

}  // namespace kaldo
