// CElement<T, U>: makes its derived class T an element of a doubly linked list (CElementList).
//
// An element OWNS its successor: destroying an element whose next link is set destroys the
// next element too, and so the whole chain behind it (iteratively, so a long chain cannot
// exhaust the stack). A list therefore unlinks an element before destroying it. The
// predecessor link does not own.
//
// CElementBase is the untyped part that the list works on; CElement adds Object(), which gives
// the element as the derived type T. U is a second type tag of the element family; the system
// instantiates CElement<CTimer, CTimer> only.
#pragma once

class CElementBase {
 public:
  CElementBase() = default;
  CElementBase(const CElementBase&) = delete;
  CElementBase& operator=(const CElementBase&) = delete;
  // Deleting destructor: destroys the chain behind this element, one element at a time.
  virtual ~CElementBase() {
    CElementBase* victim = next;
    next = nullptr;
    while (victim != nullptr) {
      CElementBase* after = victim->next;
      victim->next = nullptr;  // so its own destructor stops here
      victim->prev = nullptr;
      delete victim;
      victim = after;
    }
  }

  // The element as its object, untyped (CElement<T, U> gives its T*).
  virtual void* ObjectAddress() = 0;

  // Takes this element out of its chain: prev's next = next, next's prev = prev (where set),
  // then this element's links are cleared. Ownership of the successor passes to prev.
  void Unlink() {
    if (prev != nullptr) prev->next = next;
    if (next != nullptr) next->prev = prev;
    next = nullptr;
    prev = nullptr;
  }

  CElementBase* next = nullptr;  // owning
  CElementBase* prev = nullptr;
};

template <class T, class U>
class CElement : public CElementBase {
 public:
  CElement() = default;
  ~CElement() override = default;

  // The element itself as its derived type.
  virtual T* Object() { return static_cast<T*>(this); }
  void* ObjectAddress() override { return Object(); }
};
