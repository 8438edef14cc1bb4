/*
 * Keeps the list's ends, cursor and count in step with the elements' own links; every removal,
 * clearing included, goes through DetachCurrent.
 */
#include "CElementList.h"

CElementList::~CElementList() { Clear(); }

bool CElementList::Append(CElementBase* element) {
  if (element == nullptr || element->next != nullptr || element->prev != nullptr) return false;
  // A sole element has both links null, so the check above passes it; appending it again would
  // link it to itself.
  if (element == first_) return false;  // already the only element of this list
  if (last_ != nullptr) {
    last_->next = element;
    element->prev = last_;
  } else {
    first_ = element;
  }
  last_ = element;
  ++count_;
  return true;
}

void* CElementList::First() {
  current_ = first_;
  hasCurrent_ = first_ != nullptr ? 1 : 0;
  return first_ != nullptr ? first_->ObjectAddress() : nullptr;
}

CElementBase* CElementList::DetachCurrent() {
  CElementBase* element = current_;
  if (element == nullptr) return nullptr;
  // Read before Unlink clears both links: detaching B from A-B-C leaves current_ on C.
  CElementBase* next = element->next;
  CElementBase* prev = element->prev;
  element->Unlink();
  if (element == first_) first_ = next;
  if (element == last_) last_ = prev;
  current_ = next;
  --count_;
  return element;
}

void* CElementList::DeleteCurrent() {
  // Unlinked first, so the destructor takes only this element.
  delete DetachCurrent();
  return current_ != nullptr ? current_->ObjectAddress() : nullptr;
}

void CElementList::Clear() {
  // From the head, each deletion leaves the cursor on the new head, so elements go front to back.
  First();
  while (first_ != nullptr) {
    if (current_ == nullptr) current_ = first_;
    DeleteCurrent();
  }
  current_ = nullptr;
  last_ = nullptr;
  count_ = 0;
}
