#pragma once
// The parties a document's party picker offers: the selected business's active parties, read once
// when the editor opens, packed (a few dozen bytes a party) and searched in place, so that a book
// of a hundred thousand parties opens its editors and answers a typed name at once. Copies share
// one list.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "editor/editor_support.h"

namespace kv::app::editor {

class PartyChoices {
 public:
  PartyChoices() = default;
  // A list made by hand (tests, a single party).
  PartyChoices(const std::vector<PartyDropDownModel>& parties);  // NOLINT: implicit on purpose
  // The active parties of the selected business, in table order, each with its state (its GSTIN's,
  // else its address's). Runs queries: call it on the database worker.
  static PartyChoices read();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  void clear() { packed_.reset(); }
  PartyDropDownModel operator[](std::size_t i) const;
  PartyDropDownModel front() const { return (*this)[0]; }
  // The party of that uuid, when the list holds it; the first whose name is `name` in lower case.
  std::optional<PartyDropDownModel> byUuid(const std::string& uuid) const;
  std::optional<std::size_t> positionOf(const std::string& uuid) const;
  // The name alone (none when the party has none), without making the whole entry.
  std::optional<std::string> nameAt(std::size_t i) const;
  std::optional<PartyDropDownModel> byLoweredName(std::string_view name) const;
  // The parties whose name or code matches the text, best first (an exact name or code, then
  // those beginning with it, then a word beginning with it, then any that hold it), at most
  // `limit` of them; the first `limit` for an empty text.
  std::vector<PartyDropDownModel> matching(const QString& text, std::size_t limit) const;
  // The same as positions in the list.
  std::vector<std::size_t> matchingPositions(const QString& text, std::size_t limit) const;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PartyDropDownModel;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = PartyDropDownModel;
    const_iterator(const PartyChoices* list, std::size_t at) : list_(list), at_(at) {}
    PartyDropDownModel operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const PartyChoices* list_;
    std::size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  struct Packed;
  std::shared_ptr<const Packed> packed_;
};

}  // namespace kv::app::editor
