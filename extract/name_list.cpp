/*
 * Keeps each name in heap blocks of its own behind a growing array of records, so growth moves the
 * records but not the texts, and pointers given out by Next stay good until the list is destroyed.
 */
#include "extract/name_list.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "platform/charset.h"

namespace {

const WideChar EMPTY_WIDE[1] = {0};

void* Allocate(size_t bytes) {
  void* memory = std::malloc(bytes);
  if (memory == nullptr) ReportMemoryError();
  return memory;
}

}  // namespace

NameList::~NameList() {
  for (int i = 0; i < Used; i++) {
    std::free(Items[i].Text);
    std::free(Items[i].Wide);
  }
  std::free(Items);
}

void NameList::Add(const char* text, const WideChar* wide) {
  if (Used == Capacity) {
    // Room goes 4, 8, 16: the fifth name doubles 4 to 8. At first Items is null, which realloc
    // treats as a plain malloc.
    const int grown = Capacity == 0 ? 4 : Capacity * 2;
    Item* items = static_cast<Item*>(std::realloc(Items, sizeof(Item) * static_cast<size_t>(grown)));
    if (items == nullptr) ReportMemoryError();
    Items = items;
    Capacity = grown;
  }
  const size_t length = std::strlen(text) + 1;
  Item& item = Items[Used++];
  item.Text = static_cast<char*>(Allocate(length));
  std::memcpy(item.Text, text, length);
  item.Wide = nullptr;
  // An empty twin is stored as null, just like a missing one.
  if (wide != nullptr && wide[0] != 0) {
    const size_t units = WideLength(wide) + 1;
    item.Wide = static_cast<WideChar*>(Allocate(units * sizeof(WideChar)));
    std::memcpy(item.Wide, wide, units * sizeof(WideChar));
  }
}

bool NameList::Next(const char*& text, const WideChar*& wide) {
  if (Cursor >= Used) return false;
  const Item& item = Items[Cursor++];
  text = item.Text;
  // Never null, so callers can test wide[0] directly.
  wide = item.Wide != nullptr ? item.Wide : EMPTY_WIDE;
  return true;
}
