// CElementList: a list of CElement objects, which it owns. A cursor (current) walks it: First
// puts it on the head, DetachCurrent and DeleteCurrent move it to the following element.
// Elements are destroyed through their virtual destructor after being unlinked, so one
// destruction never takes the rest of the chain with it. The destructor clears the list.
//
// Not synchronised: one thread at a time.
#pragma once

#include <cstdint>

#include "CElement.h"

class CElementList {
 public:
  CElementList() = default;
  CElementList(const CElementList&) = delete;
  CElementList& operator=(const CElementList&) = delete;
  ~CElementList();

  // Adds an element at the end and takes ownership of it. REQUIRES: the element belongs to no
  // list or chain. Returns false (nothing taken) for null or an element that is still linked.
  bool Append(CElementBase* element);

  // current = first, has-current = whether there is one; the first element's object or null.
  void* First();
  // Takes the current element out of the list and hands it (and its ownership) to the caller;
  // current moves to the following element, the count drops by one, has-current stays.
  // Null when there is no current element.
  CElementBase* DetachCurrent();
  // DetachCurrent, destroys the detached element, returns the new current element's object
  // or null.
  void* DeleteCurrent();
  // Destroys every element; first, last and current unset, count 0.
  void Clear();

  int32_t Count() const { return count_; }
  CElementBase* FirstElement() const { return first_; }
  CElementBase* LastElement() const { return last_; }
  CElementBase* CurrentElement() const { return current_; }
  bool HasCurrent() const { return hasCurrent_ != 0; }

 private:
  int32_t count_ = 0;
  CElementBase* first_ = nullptr;
  CElementBase* last_ = nullptr;
  CElementBase* current_ = nullptr;
  int32_t hasCurrent_ = 0;
};
