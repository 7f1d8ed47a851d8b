#pragma once
// What the loads of one Web INI tree share. The root of a tree owns one session; every file the tree loads,
// local or fetched, is loaded through it, so that settings that apply to every load of a launch and the
// accounts that span them live in one place instead of in process-wide state.

namespace kaldo {

struct TLoadSession {
};

}  // namespace kaldo
