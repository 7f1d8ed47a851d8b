#include "data/template_list.h"

namespace kaldo {
// Implementation follows.
TaTemplateList::TaTemplateList(TListReleaseProc, TListCompare, void*) {}
TaTemplateList::~TaTemplateList() {}
void TaTemplateList::SetReleaseProc(TListReleaseProc release) { ReleaseProc = release; }
void TaTemplateList::Clear() {}
void TaTemplateList::SetCompare(TListCompare, void*) {}
std::int32_t TaTemplateList::Add(TListItem) { return -1; }
void TaTemplateList::Insert(std::int32_t, TListItem, bool) {}
void TaTemplateList::Delete(std::int32_t) {}
std::int32_t TaTemplateList::IndexOf(TListItem, bool) const { return -1; }
std::int32_t TaTemplateList::Find(TListItem, TListCompare, void*) const { return 0; }
void TaTemplateList::SetCount(std::int32_t) {}
void TaTemplateList::Sort(TListCompare, void*) {}
void TaTemplateList::Grow(std::int32_t) {}
void TaTemplateList::RemoveAt(std::int32_t) {}
void TaTemplateList::Replace(std::int32_t, TListItem) {}
TaObjectList::TaObjectList(bool ownsObjects) : OwnsObjects(ownsObjects) {}
void TaObjectList::FreeItem(TListItem&) {}
}  // namespace kaldo
