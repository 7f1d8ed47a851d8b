#include "data/member_tree.h"

namespace kaldo {
// Implementation follows.
std::int32_t MemberCapacity(std::int32_t) { return 0; }
TMemberEntry* MemberFind(TMemberNode*, std::string_view) { return nullptr; }
const TMemberEntry* MemberFind(const TMemberNode*, std::string_view) { return nullptr; }
TDynamicValue MemberPut(TMemberNode*&, std::string_view, TDynamicValue) { return 0; }
TDynamicValue MemberRemove(TMemberNode*&, std::string_view) { return 0; }
void MemberWalk(const TMemberNode*, TMemberVisitor, void*) {}
void MemberFree(TMemberNode*& root) { root = nullptr; }
}  // namespace kaldo
