// An ordered list of names, each an 8-bit text with an optional UTF-16 twin.
// The list owns copies of what is added; reading is by a cursor.
#pragma once

#include "platform/base_types.h"

class NameList {
 public:
  NameList() = default;
  ~NameList();
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  void Add(const char* text, const WideChar* wide);
  void Rewind() { Cursor = 0; }
  // The next name and its twin (an empty text when it has none); false at
  // the end of the list.
  bool Next(const char*& text, const WideChar*& wide);
  int Count() const { return Used; }

 private:
  struct Item {
    char* Text;
    WideChar* Wide;
  };
  Item* Items = nullptr;
  int Used = 0;
  int Capacity = 0;
  int Cursor = 0;
};
