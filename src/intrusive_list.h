// A doubly linked list threaded through its elements: an element derives
// from ListNode<T> and unlinks itself when destroyed. The list owns nothing.
#ifndef SRC_INTRUSIVE_LIST_H_
#define SRC_INTRUSIVE_LIST_H_

#include <cstddef>

namespace vorn {

template <typename T>
class ListHead;

template <typename T>
class ListNode {
 public:
  ListNode() = default;
  ~ListNode() { Remove(); }
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;

  bool IsEmpty() const { return prev_ == this; }
  void Remove() {
    prev_->next_ = next_;
    next_->prev_ = prev_;
    prev_ = this;
    next_ = this;
  }

 private:
  friend class ListHead<T>;
  ListNode* prev_ = this;
  ListNode* next_ = this;
};

template <typename T>
class ListHead {
 public:
  class Iterator {
   public:
    explicit Iterator(ListNode<T>* node) : node_(node) {}
    T* operator*() const { return static_cast<T*>(node_); }
    Iterator& operator++() {
      node_ = node_->next_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return node_ != other.node_; }

   private:
    ListNode<T>* node_;
  };

  ListHead() = default;
  // Unlinks the elements without touching them otherwise.
  ~ListHead() {
    while (!IsEmpty()) head_.next_->Remove();
  }
  ListHead(const ListHead&) = delete;
  ListHead& operator=(const ListHead&) = delete;

  void PushBack(T* element) {
    ListNode<T>* node = element;
    node->Remove();
    node->prev_ = head_.prev_;
    node->next_ = &head_;
    head_.prev_->next_ = node;
    head_.prev_ = node;
  }
  // The first element, unlinked; null when empty.
  T* PopFront() {
    if (IsEmpty()) return nullptr;
    ListNode<T>* node = head_.next_;
    node->Remove();
    return static_cast<T*>(node);
  }
  bool IsEmpty() const { return head_.IsEmpty(); }
  Iterator begin() const { return Iterator(head_.next_); }
  Iterator end() const { return Iterator(const_cast<ListNode<T>*>(&head_)); }

 private:
  ListNode<T> head_;
};

}  // namespace vorn

#endif  // SRC_INTRUSIVE_LIST_H_
