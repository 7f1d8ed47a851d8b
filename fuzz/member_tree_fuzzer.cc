// Drives the member tree with operations decoded from the input and checks it against std::map after
// every step that can tell them apart. Any divergence, and any broken structural rule, aborts.
//
// Input: a sequence of operations, each an opcode byte followed by its operands.
//   put NAME, remove NAME, find NAME        NAME = length byte and that many name bytes: 0..7, or
//                                           with the top bit set 16..23 (around the inline limit)
//   bulk put / bulk remove PREFIX N FLAGS   N generated names PREFIX+"xy", ascending or descending
//   check                                   walk and structural check of the whole tree
// Name bytes map onto a small alphabet (with 0x00, 0x7F, 0x80 and 0xFF) so that names collide often and
// byte order matters.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "data/member_tree.h"

using kaldo::TDynamicValue;
using kaldo::TMemberEntry;
using kaldo::TMemberNode;

namespace {

[[noreturn]] void Fail(const char* what, std::string_view name) {
  std::fprintf(stderr, "member tree diverged: %s (name of %zu bytes)\n", what, name.size());
  std::abort();
}

class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool More() const { return p_ < end_; }
  std::uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  std::string Name() {
    static const char kAlphabet[8] = {'a', 'b', 'c', 'A', '\0', '\x7f', '\x80', '\xff'};
    std::string name;
    const std::uint8_t length = Byte();
    for (int n = length % 8 + (length & 0x80 ? 16 : 0); n > 0; --n) name += kAlphabet[Byte() % 8];
    return name;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

std::size_t CheckNode(const TMemberNode* node, const std::string_view* lo, const std::string_view* hi) {
  if (node->Count < 1 || node->Count > kaldo::kMemberNodeMax) Fail("count out of range", "");
  if (node->Capacity != kaldo::MemberCapacity(node->Count)) Fail("capacity off its step", "");
  for (std::int32_t i = node->Count; i < node->Capacity; ++i) {
    const TMemberEntry& e = node->Entries[i];
    if (e.Name.Size != 0 || e.Value != 0 || e.Child != nullptr) Fail("free slot not zero", "");
  }
  std::size_t live = 0;
  const std::string_view first = node->Entries[0].Name.View();
  if (node->FirstChild != nullptr) live += CheckNode(node->FirstChild, lo, &first);
  std::string_view below;
  const std::string_view* belowp = lo;
  for (std::int32_t i = 0; i < node->Count; ++i) {
    const TMemberEntry& e = node->Entries[i];
    const std::string_view name = e.Name.View();
    if (belowp != nullptr && belowp->compare(name) >= 0) Fail("order", name);
    if (hi != nullptr && name.compare(*hi) >= 0) Fail("order", name);
    if (e.Value == 0 && e.Child == nullptr) Fail("childless tombstone", name);
    live += e.Value != 0;
    std::string_view next;
    const std::string_view* nextp = hi;
    if (i + 1 < node->Count) next = node->Entries[i + 1].Name.View(), nextp = &next;
    if (e.Child != nullptr) live += CheckNode(e.Child, &name, nextp);
    below = name;
    belowp = &below;
  }
  return live;
}

void CheckAll(const TMemberNode* root, const std::map<std::string, TDynamicValue>& model) {
  if (model.empty() != (root == nullptr)) Fail("root presence", "");
  if (root == nullptr) return;
  if (CheckNode(root, nullptr, nullptr) != model.size()) Fail("live entry count", "");
  auto it = model.begin();
  kaldo::MemberWalk(root, [&](std::string_view name, TDynamicValue value) {
    if (it == model.end() || it->first != name || it->second != value) Fail("walk", name);
    ++it;
  });
  if (it != model.end()) Fail("walk ended early", it->first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TReader in(data, size);
  std::map<std::string, TDynamicValue> model;
  TMemberNode* root = nullptr;
  TDynamicValue next = 1;

  auto put = [&](const std::string& name) {
    TDynamicValue value = (next += 2);
    auto it = model.find(name);
    TDynamicValue want = it == model.end() ? 0 : it->second;
    if (kaldo::MemberPut(root, name, value) != want) Fail("put handed back", name);
    model[name] = value;
  };
  auto remove = [&](const std::string& name) {
    auto it = model.find(name);
    TDynamicValue want = it == model.end() ? 0 : it->second;
    if (kaldo::MemberRemove(root, name) != want) Fail("remove handed back", name);
    if (it != model.end()) model.erase(it);
  };

  while (in.More()) {
    const int op = in.Byte() % 6;
    switch (op) {
      case 0:
        put(in.Name());
        break;
      case 1:
        remove(in.Name());
        break;
      case 2: {
        std::string name = in.Name();
        const TMemberEntry* entry = kaldo::MemberFind(static_cast<const TMemberNode*>(root), name);
        auto it = model.find(name);
        TDynamicValue got = entry == nullptr ? 0 : entry->Value;
        if (got != (it == model.end() ? 0 : it->second)) Fail("find", name);
        if (entry != nullptr && entry->Name.View() != name) Fail("find returned another name", name);
        break;
      }
      case 3:
      case 4: {
        const bool putting = op == 3;
        std::string prefix = in.Name();
        int n = 1 + in.Byte() + (in.Byte() % 2) * 256;  // up to 512, enough to split several nodes
        const std::uint8_t flags = in.Byte();
        const int step = 1 + flags % 4;
        for (int k = 0; k < n; ++k) {
          int i = (flags & 0x80) ? n - 1 - k : k;
          i *= step;
          std::string name = prefix;
          name += static_cast<char>('a' + (i >> 6) % 64);
          name += static_cast<char>('a' + i % 64);
          putting ? put(name) : remove(name);
        }
        break;
      }
      case 5:
        CheckAll(root, model);
        break;
    }
  }
  CheckAll(root, model);

  // Draining every name must leave no root, whatever shape the tree had.
  while (!model.empty()) remove(model.begin()->first);
  if (root != nullptr) Fail("root left after draining", "");
  kaldo::MemberFree(root);
  return 0;
}
